// Report tables: a search box (<input data-filter-table="id1 id2">) hides the
// rows of those tables whose text does not contain what was typed, so a
// table of hundreds of ledgers stays usable. Group heading rows stay visible.
(function () {
  'use strict';
  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }
  ready(function () {
    document.querySelectorAll('input[data-filter-table]').forEach(function (input) {
      var tables = input.dataset.filterTable.split(/\s+/).map(function (id) { return document.getElementById(id); })
        .filter(Boolean);
      input.addEventListener('input', function () {
        var needle = input.value.trim().toLowerCase();
        tables.forEach(function (table) {
          table.querySelectorAll('tbody tr').forEach(function (row) {
            if (row.classList.contains('subtotal')) return;
            row.hidden = needle !== '' && row.textContent.toLowerCase().indexOf(needle) === -1;
          });
        });
      });
    });
  });
})();
