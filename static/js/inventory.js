// Inventory pages: the analysis tabs switch in the browser (every panel is
// in the page, the link's tab shown first), and the item directory's
// status filter and search hide rows as they change. Nothing is computed
// here; without scripts every panel and row simply shows.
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

  function setupDirectoryFilter() {
    var form = document.querySelector('[data-directory-filter]');
    var table = document.getElementById('item-directory');
    if (!form || !table) return;
    var select = form.querySelector('select[name=filter]');
    var search = form.querySelector('input[name=search]');
    var none = document.querySelector('[data-directory-none]');
    function apply() {
      var filter = select.value;
      var needle = search.value.trim().toLowerCase();
      var shown = 0;
      table.querySelectorAll('tbody tr[data-item]').forEach(function (row) {
        var flags = ' ' + (row.dataset.flags || '');
        var byStatus = filter === 'all' || (filter === 'zero' ? flags.indexOf(' Zero ') !== -1 : row.dataset.status === filter);
        var bySearch = needle === '' || row.textContent.toLowerCase().indexOf(needle) !== -1;
        row.hidden = !(byStatus && bySearch);
        if (!row.hidden) shown++;
      });
      if (none) none.hidden = shown !== 0;
    }
    select.addEventListener('change', apply);
    search.addEventListener('input', apply);
    apply();
  }

  ready(function () {
    setupTabs();
    setupDirectoryFilter();
  });
})();
