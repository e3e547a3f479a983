// Page behaviour shared by every page: navigation toggle, company picker,
// sync progress and the first-run wizard. Figures are never computed here.
(function () {
  'use strict';

  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }

  function setupNav() {
    var toggle = document.querySelector('[data-nav-toggle]');
    var nav = document.querySelector('[data-nav]');
    if (toggle && nav) toggle.addEventListener('click', function () { nav.classList.toggle('open'); });
    if (nav) {
      nav.querySelectorAll('a').forEach(function (a) {
        if (a.pathname === location.pathname) a.setAttribute('aria-current', 'page');
      });
    }
  }

  // Print buttons (no inline handlers: the pages forbid inline script).
  function setupPrint() {
    document.querySelectorAll('[data-print]').forEach(function (button) {
      button.addEventListener('click', function () { window.print(); });
    });
  }

  // A table box that scrolls (a wide table on a phone, a long one anywhere)
  // can be scrolled from the keyboard: it takes focus and is named after its
  // section's heading.
  function setupTableBoxes() {
    var boxes = document.querySelectorAll('.table-wrap');
    function mark() {
      boxes.forEach(function (box) {
        var scrolls = box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + 1;
        if (scrolls && !box.hasAttribute('tabindex')) {
          var section = box.closest('section, .card');
          var heading = section && section.querySelector('h2, h3');
          box.tabIndex = 0;
          box.setAttribute('role', 'region');
          box.setAttribute('aria-label', heading ? heading.textContent.trim() : 'Table');
        }
      });
    }
    mark();
    window.addEventListener('resize', mark);
  }

  function setupCompanyPicker() {
    var main = document.querySelector('main[data-company-id]');
    document.querySelectorAll('select[data-autosubmit]').forEach(function (select) {
      if (main) select.value = main.dataset.companyId;
      select.addEventListener('change', function () { select.form.submit(); });
    });
  }

  // While a sync runs, show what is being fetched. When it ends the page is
  // not reloaded under the visitor's hands (a half-typed form would be lost):
  // a bar offers the new figures instead.
  function setupSyncProgress() {
    var box = document.querySelector('[data-sync-progress]');
    if (!box) return;
    var label = box.querySelector('.label');
    var wasRunning = false;
    var pressed = false;  // the Sync button's own request has not answered yet
    var timer = null;

    function offerReload() {
      if (document.querySelector('[data-refresh-bar]')) return;
      var bar = document.createElement('div');
      bar.className = 'refresh-bar no-print';
      bar.setAttribute('role', 'status');
      bar.setAttribute('data-refresh-bar', '');
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'primary';
      button.textContent = 'reload';
      button.addEventListener('click', function () { location.reload(); });
      bar.append('New figures \u2014 ', button);
      var main = document.querySelector('main.page');
      (main ? main.parentNode : document.body).insertBefore(bar, main);
    }

    function show(running, text) {
      box.hidden = !running;
      if (running && label) label.textContent = text || 'Syncing with Tally\u2026';
      if (wasRunning && !running) offerReload();
      wasRunning = running;
    }

    function schedule(ms) {
      clearTimeout(timer);
      timer = setTimeout(poll, ms);
    }

    function poll() {
      fetch('/api/sync/status', { credentials: 'same-origin', cache: 'no-store' })
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (s) {
          if (s) show(pressed || !!(s.running || s.sync_running), s.progress_text || s.message);
        })
        .catch(function () {})
        .finally(function () { schedule(wasRunning ? 2000 : 15000); });
    }

    // The Sync button: progress shows at once and the page stays as it is.
    document.querySelectorAll('form.nav-sync').forEach(function (form) {
      form.addEventListener('submit', function (event) {
        event.preventDefault();
        var button = form.querySelector('button');
        if (button) button.disabled = true;
        pressed = true;
        show(true, 'Syncing with Tally\u2026');
        schedule(2000);
        fetch(form.action, { method: 'POST', credentials: 'same-origin', redirect: 'manual' })
          .catch(function () {})
          .finally(function () {
            if (button) button.disabled = false;
            pressed = false;
            show(false);
            schedule(15000);
          });
      });
    });
    poll();
  }

  function setupWizard() {
    var wizard = document.querySelector('[data-onboarding]');
    if (!wizard) return;
    var status = wizard.querySelector('[data-wizard-status]');
    var go = wizard.querySelector('[data-wizard-continue]');
    function poll() {
      fetch('/api/companies-count', { credentials: 'same-origin' })
        .then(function (r) { return r.ok ? r.json() : { count: 0 }; })
        .then(function (data) {
          if (data.count > 0) {
            status.textContent = data.count + (data.count === 1 ? ' company is' : ' companies are') + ' ready.';
            go.hidden = false;
            wizard.querySelectorAll('.step').forEach(function (s) { s.classList.add('done'); });
          } else {
            setTimeout(poll, 3000);
          }
        })
        .catch(function () { setTimeout(poll, 5000); });
    }
    poll();
  }

  ready(function () {
    setupPrint();
    setupNav();
    setupTableBoxes();
    setupCompanyPicker();
    setupSyncProgress();
    setupWizard();
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(function () {});
  });
})();
