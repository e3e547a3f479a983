// GST pages: the health scan and the invoice checks run from buttons. The
// scan's result is stored by the server, so after a scan the page's result
// block is fetched again as the server renders it, without leaving the page;
// the invoice checks run when their page is asked for with a period, so their
// buttons go to that address.
(function () {
  'use strict';

  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }

  function postJson(url, body) {
    return fetch(url, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body)
    }).then(function (r) {
      return r.json().catch(function () { return {}; }).then(function (data) {
        if (!r.ok) throw new Error(data.error || ('The server answered ' + r.status));
        return data;
      });
    });
  }

  // "2025-04" -> ["2025-04-01", "2025-04-30"]
  function monthBounds(value) {
    var m = /^(\d{4})-(\d{2})$/.exec(value || '');
    if (!m) return null;
    var last = new Date(Date.UTC(+m[1], +m[2], 0)).getUTCDate();
    return [value + '-01', value + '-' + String(last).padStart(2, '0')];
  }

  function setBusy(controls, busy) {
    controls.querySelectorAll('button').forEach(function (b) { b.disabled = busy; });
  }

  // --- Health scan ----------------------------------------------------------

  function replaceFrom(doc, selector) {
    var fresh = doc.querySelector(selector), old = document.querySelector(selector);
    if (fresh && old) old.replaceWith(fresh);
    return fresh;
  }

  function setupHealthScan() {
    var controls = document.querySelector('[data-scan-controls]');
    if (!controls) return;
    var status = controls.querySelector('[data-scan-status]');
    var monthInput = controls.querySelector('[data-scan-month]');
    var yearSelect = controls.querySelector('[data-scan-year]');
    controls.querySelectorAll('[data-scan-period]').forEach(function (button) {
      button.addEventListener('click', function () {
        var period = button.dataset.scanPeriod;
        if (period === 'month') {
          period = monthInput.value;
          if (!monthBounds(period)) { status.textContent = 'Choose a month first.'; monthInput.focus(); return; }
        } else if (period === 'full_year' && yearSelect && yearSelect.value) {
          period = yearSelect.value;
        }
        setBusy(controls, true);
        status.textContent = 'Scanning…';
        postJson('/api/gst-health-scan', { company_id: Number(controls.dataset.companyId), period: period })
          .then(function () { return fetch(location.href, { credentials: 'same-origin' }); })
          .then(function (r) { return r.text(); })
          .then(function (html) {
            var doc = new DOMParser().parseFromString(html, 'text/html');
            var results = replaceFrom(doc, '[data-scan-results]');
            replaceFrom(doc, '.print-head');
            if (results && window.drawCharts) window.drawCharts(results);
            status.textContent = 'Scan finished.';
          })
          .catch(function (e) { status.textContent = 'The scan failed: ' + e.message; })
          .finally(function () { setBusy(controls, false); });
      });
    });
  }

  // --- Invoice checks ---------------------------------------------------------

  // The checks run when the page is asked for with a period, so a button
  // just goes there: the findings come grouped and paged by the server, and
  // the address can be kept or shared.
  function setupInvoiceChecks() {
    var controls = document.querySelector('[data-invoice-controls]');
    if (!controls) return;
    var status = controls.querySelector('[data-invoice-status]');
    var monthInput = controls.querySelector('[data-invoice-month]');
    controls.querySelectorAll('[data-invoice-period]').forEach(function (button) {
      button.addEventListener('click', function () {
        var period = 'full_year';
        if (button.dataset.invoicePeriod === 'month') {
          if (!monthBounds(monthInput.value)) { status.textContent = 'Choose a month first.'; monthInput.focus(); return; }
          period = monthInput.value;
        }
        setBusy(controls, true);
        status.textContent = 'Checking…';
        var query = new URLSearchParams({ company_id: controls.dataset.companyId, period: period });
        location.assign('/reports/invoice-intelligence?' + query.toString());
      });
    });
  }

  ready(function () {
    setupHealthScan();
    setupInvoiceChecks();
  });
})();
