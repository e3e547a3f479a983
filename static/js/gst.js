// GST pages: the health scan and the invoice checks run from buttons without
// leaving the page. The scan's result is stored by the server, so after a
// scan the page's result block is fetched again as the server renders it; the
// invoice checks are not stored, so their findings are laid out here, as text
// only (textContent), never as HTML.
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

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function fullInr(value) {
    return '\u20B9 ' + Number(value).toLocaleString('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  }

  var SEVERITIES = [['HIGH', 'High'], ['MEDIUM', 'Medium'], ['LOW', 'Low']];

  function renderInvoiceResults(box, result, periodWords) {
    box.textContent = '';
    var cards = el('section', 'cards');
    [['Party lines read', result.total_vouchers_scanned], ['High', result.high_count],
     ['Medium', result.medium_count], ['Low', result.low_count]].forEach(function (c) {
      var card = el('div', 'card');
      card.appendChild(el('div', 'label', c[0]));
      card.appendChild(el('div', 'value', String(c[1])));
      cards.appendChild(card);
    });
    box.appendChild(cards);
    box.appendChild(el('p', 'muted small', 'Checked: ' + periodWords));
    if (!result.checks.length) {
      var empty = el('section', 'empty-state');
      empty.dataset.emptyState = 'nothing-found';
      empty.appendChild(el('h2', null, 'Nothing found'));
      empty.appendChild(el('p', null, 'No duplicate, shared number, unusual amount or Sunday invoice in these vouchers.'));
      box.appendChild(empty);
      return;
    }
    SEVERITIES.forEach(function (sev) {
      var found = result.checks.filter(function (a) { return a.severity === sev[0]; });
      if (!found.length) return;
      var group = el('section', 'finding-group severity-' + sev[0]);
      group.dataset.severity = sev[0];
      group.appendChild(el('h2', null, sev[1] + ' (' + found.length + ')'));
      var list = el('ol', 'finding-list');
      found.forEach(function (a) {
        var item = el('li', 'finding');
        item.dataset.checkType = a.check_type;
        item.appendChild(el('div', 'finding-title', a.title));
        item.appendChild(el('p', 'finding-detail', a.detail));
        var meta = [];
        if (a.voucher_no) meta.push('voucher ' + a.voucher_no);
        if (a.related_voucher) meta.push('and ' + a.related_voucher);
        if (a.party) meta.push(a.party);
        if (a.amount !== null && a.amount !== undefined) meta.push(fullInr(a.amount));
        if (a.date) meta.push(a.date);
        item.appendChild(el('p', 'finding-meta small muted', meta.join(' \u00b7 ')));
        list.appendChild(item);
      });
      group.appendChild(list);
      box.appendChild(group);
    });
  }

  function setupInvoiceChecks() {
    var controls = document.querySelector('[data-invoice-controls]');
    if (!controls) return;
    var status = controls.querySelector('[data-invoice-status]');
    var monthInput = controls.querySelector('[data-invoice-month]');
    var box = document.querySelector('[data-invoice-results]');
    controls.querySelectorAll('[data-invoice-period]').forEach(function (button) {
      button.addEventListener('click', function () {
        var body = { company_id: Number(controls.dataset.companyId) };
        var words = 'all synced vouchers';
        if (button.dataset.invoicePeriod === 'month') {
          var bounds = monthBounds(monthInput.value);
          if (!bounds) { status.textContent = 'Choose a month first.'; monthInput.focus(); return; }
          body.period_start = bounds[0];
          body.period_end = bounds[1];
          words = bounds[0] + ' to ' + bounds[1];
        } else {
          body.period = 'full_year';
        }
        setBusy(controls, true);
        status.textContent = 'Checking…';
        postJson('/api/invoice-intelligence', body)
          .then(function (result) {
            renderInvoiceResults(box, result, words);
            var printed = document.querySelector('[data-print-period]');
            if (printed) printed.textContent = words;
            status.textContent = 'Check finished.';
          })
          .catch(function (e) { status.textContent = 'The check failed: ' + e.message; })
          .finally(function () { setBusy(controls, false); });
      });
    });
  }

  ready(function () {
    setupHealthScan();
    setupInvoiceChecks();
  });
})();
