// Draws every <canvas data-chart="..." data-source="JSON"> with Chart.js.
// The figures come from the server as JSON; nothing is computed here except
// the Indian short form of axis labels.
(function () {
  'use strict';

  var COLOURS = ['#1d4e89', '#b3261e', '#1e7b34', '#9a6700', '#6b3fa0', '#00838f'];

  // 1,50,000 -> "₹1.5 L"; 2,30,00,000 -> "₹2.3 Cr".
  function shortInr(value) {
    var n = Math.abs(value), sign = value < 0 ? '-' : '';
    if (n >= 1e7) return sign + '₹' + (n / 1e7).toFixed(n >= 1e8 ? 0 : 1) + ' Cr';
    if (n >= 1e5) return sign + '₹' + (n / 1e5).toFixed(1) + ' L';
    if (n >= 1e3) return sign + '₹' + (n / 1e3).toFixed(0) + 'K';
    return sign + '₹' + n.toFixed(0);
  }

  function fullInr(value) {
    return '₹' + Number(value).toLocaleString('en-IN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  }

  function moneyAxis(stacked) {
    return { stacked: !!stacked, ticks: { callback: function (v) { return shortInr(v); } } };
  }

  function tooltip() {
    return { callbacks: { label: function (ctx) { return ctx.dataset.label + ': ' + fullInr(ctx.parsed.y); } } };
  }

  var builders = {
    // [{month, revenue, expenses, profit}, ...]
    'trends': function (rows) {
      return {
        type: 'bar',
        data: {
          labels: rows.map(function (r) { return r.month; }),
          datasets: [
            { label: 'Revenue', data: rows.map(function (r) { return r.revenue; }), backgroundColor: COLOURS[0] },
            { label: 'Expenses', data: rows.map(function (r) { return r.expenses; }), backgroundColor: COLOURS[1] },
            { label: 'Profit', type: 'line', data: rows.map(function (r) { return r.profit; }),
              borderColor: COLOURS[2], backgroundColor: COLOURS[2], tension: 0.25 }
          ]
        },
        options: { scales: { y: moneyAxis(false) }, plugins: { tooltip: tooltip() } }
      };
    },
    // {labels, heads, data: {head: [..]}}
    'expense-breakdown': function (b) {
      return {
        type: 'bar',
        data: {
          labels: b.labels,
          datasets: b.heads.map(function (head, i) {
            return { label: head, data: b.data[head], backgroundColor: COLOURS[i % COLOURS.length] };
          })
        },
        options: { scales: { x: { stacked: true }, y: moneyAxis(true) }, plugins: { tooltip: tooltip() } }
      };
    },
    // {labels, current: [..], previous: [..]}: biggest expense heads, this year and last
    'expense-heads': function (c) {
      return {
        type: 'bar',
        data: {
          labels: c.labels,
          datasets: [
            { label: 'This year', data: c.current, backgroundColor: COLOURS[0] },
            { label: 'Last year', data: c.previous, backgroundColor: '#9db4d3' }
          ]
        },
        options: { indexAxis: 'y', scales: { x: moneyAxis(false) },
                   plugins: { tooltip: { callbacks: { label: function (ctx) {
                     return ctx.dataset.label + ': ' + fullInr(ctx.parsed.x); } } } } }
      };
    },
    // {labels, cash: [..], bank: [..], total: [..]}: net movement per month, money in above the line
    'cashbank-movement': function (c) {
      return {
        type: 'bar',
        data: {
          labels: c.labels,
          datasets: [
            { label: 'Cash', data: c.cash, backgroundColor: COLOURS[3] },
            { label: 'Bank', data: c.bank, backgroundColor: COLOURS[0] },
            { label: 'Total', type: 'line', data: c.total, borderColor: COLOURS[2], backgroundColor: COLOURS[2],
              tension: 0.25 }
          ]
        },
        options: { scales: { y: moneyAxis(false) }, plugins: { tooltip: tooltip() } }
      };
    },
    // {labels, values, severities}: tax impact of each money-at-risk finding
    'risk-impact': function (c) {
      return {
        type: 'bar',
        data: {
          labels: c.labels,
          datasets: [{ label: 'Tax impact', data: c.values,
                       backgroundColor: c.severities.map(function (s) { return s === 'critical' ? COLOURS[1] : COLOURS[3]; }) }]
        },
        options: { indexAxis: 'y', scales: { x: moneyAxis(false) },
                   plugins: { legend: { display: false }, tooltip: { callbacks: { label: function (ctx) {
                     return 'Tax impact: ' + fullInr(ctx.parsed.x); } } } } }
      };
    },
    // {labels, values}: one amount per label (stock by ageing bucket, largest items, godowns)
    'amount-bars': function (c) {
      return {
        type: 'bar',
        data: { labels: c.labels, datasets: [{ label: 'Value', data: c.values, backgroundColor: COLOURS[0] }] },
        options: { scales: { y: moneyAxis(false) }, plugins: { legend: { display: false }, tooltip: tooltip() } }
      };
    },
    // {"0-50K": amount, ...}
    'debtor-sizes': function (amounts) {
      var labels = Object.keys(amounts);
      return {
        type: 'bar',
        data: {
          labels: labels,
          datasets: [{ label: 'Debtor balances', data: labels.map(function (k) { return amounts[k]; }),
                       backgroundColor: COLOURS[0] }]
        },
        options: { scales: { y: moneyAxis(false) }, plugins: { legend: { display: false }, tooltip: tooltip() } }
      };
    },
    // {labels, values}: GST output tax, input credit and the net of the two
    'gst-summary': function (c) {
      return {
        type: 'bar',
        data: {
          labels: c.labels,
          datasets: [{ label: 'GST', data: c.values, backgroundColor: [COLOURS[1], COLOURS[2], COLOURS[0]] }]
        },
        options: { scales: { y: moneyAxis(false) }, plugins: { legend: { display: false }, tooltip: tooltip() } }
      };
    },
    // {score, label}: the GST health score as a half-circle gauge
    'gst-score': function (c) {
      var colour = c.score >= 80 ? COLOURS[2] : c.score >= 60 ? COLOURS[3] : COLOURS[1];
      return {
        type: 'doughnut',
        data: { labels: ['Score', ''], datasets: [{ data: [c.score, 100 - c.score], backgroundColor: [colour, '#e4e9f0'], borderWidth: 0 }] },
        options: { rotation: -90, circumference: 180, cutout: '70%',
                   plugins: { legend: { display: false }, tooltip: { enabled: false } } }
      };
    },
    // {labels, output: [..], input: [..], payable: [..]}: one month's tax per head
    'gst-heads': function (c) {
      return {
        type: 'bar',
        data: {
          labels: c.labels,
          datasets: [
            { label: 'Output tax', data: c.output, backgroundColor: COLOURS[1] },
            { label: 'Input credit', data: c.input, backgroundColor: COLOURS[2] },
            { label: 'Cash payable', data: c.payable, backgroundColor: COLOURS[0] }
          ]
        },
        options: { scales: { y: moneyAxis(false) }, plugins: { tooltip: tooltip() } }
      };
    }
  };

  function draw(canvas) {
    var build = builders[canvas.dataset.chart];
    if (!build || typeof Chart === 'undefined') return;
    var source;
    try { source = JSON.parse(canvas.dataset.source || 'null'); } catch (e) { return; }
    if (!source) return;
    var config = build(source);
    config.options = Object.assign({ responsive: true, maintainAspectRatio: false, animation: false }, config.options);
    canvas.chart = new Chart(canvas, config);
  }

  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }

  // Draws the charts below `root` (the document by default); pages that
  // replace part of themselves call it again for the new part.
  window.drawCharts = function (root) { (root || document).querySelectorAll('canvas[data-chart]').forEach(draw); };
  ready(function () { window.drawCharts(); });
  // Charts redraw at the printed width.
  window.addEventListener('beforeprint', function () {
    document.querySelectorAll('canvas[data-chart]').forEach(function (c) { if (c.chart) c.chart.resize(); });
  });
})();
