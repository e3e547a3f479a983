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

  function setupCompanyPicker() {
    var main = document.querySelector('main[data-company-id]');
    document.querySelectorAll('select[data-autosubmit]').forEach(function (select) {
      if (main) select.value = main.dataset.companyId;
      select.addEventListener('change', function () { select.form.submit(); });
    });
  }

  // While a sync runs, show what is being fetched; when it ends, reload so
  // the figures on the page are the new ones.
  function setupSyncProgress() {
    var box = document.querySelector('[data-sync-progress]');
    if (!box) return;
    var label = box.querySelector('.label');
    var wasRunning = false;
    function poll() {
      fetch('/api/sync/status', { credentials: 'same-origin' })
        .then(function (r) { return r.ok ? r.json() : null; })
        .then(function (s) {
          if (!s) return;
          var running = !!(s.running || s.sync_running);
          box.hidden = !running;
          if (running && label) label.textContent = s.progress_text || s.message || 'Syncing with Tally…';
          if (wasRunning && !running) location.reload();
          wasRunning = running;
        })
        .catch(function () {})
        .finally(function () { setTimeout(poll, wasRunning ? 2000 : 15000); });
    }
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

  // Print buttons: <button data-print>.
  function setupPrint() {
    document.querySelectorAll('[data-print]').forEach(function (button) {
      button.addEventListener('click', function () { window.print(); });
    });
  }

  ready(function () {
    setupPrint();
    setupNav();
    setupPrint();
    setupCompanyPicker();
    setupSyncProgress();
    setupWizard();
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(function () {});
  });
})();
