// Inventory pages: the analysis tabs switch in the browser (every panel is
// in the page, the link's tab shown first). Nothing is computed here;
// without scripts every panel simply shows. The item directory's filter and
// search are applied by the server, which pages the rows.
(function () {
  'use strict';
  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }

  function setupTabs() {
    var nav = document.querySelector('[data-tabs]');
    if (!nav) return;
    var tabs = nav.querySelectorAll('[data-tab]');
    var panels = document.querySelectorAll('[data-tab-panel]');
    function show(name) {
      tabs.forEach(function (t) {
        var on = t.dataset.tab === name;
        t.classList.toggle('active', on);
        if (on) t.setAttribute('aria-current', 'page'); else t.removeAttribute('aria-current');
      });
      panels.forEach(function (p) { p.hidden = p.dataset.tabPanel !== name; });
      // Charts drawn while hidden have no size; let them fit now.
      window.dispatchEvent(new Event('resize'));
    }
    tabs.forEach(function (t) {
      t.addEventListener('click', function (e) {
        e.preventDefault();
        show(t.dataset.tab);
        if (history.replaceState) history.replaceState(null, '', t.href);
      });
    });
    show(nav.dataset.activeTab || 'overview');
  }

  ready(function () {
    setupTabs();
  });
})();
