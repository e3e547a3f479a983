// Report tables: a filter box narrows a long table (ledgers, entries,
// companies) to the rows that contain the typed text. Figures are never
// computed here.
(function () {
  'use strict';
  function setup() {
    document.querySelectorAll('input[data-table-filter]').forEach(function (box) {
      var table = document.getElementById(box.dataset.tableFilter);
      if (!table || !table.tBodies.length) return;
      var rows = Array.prototype.slice.call(table.tBodies[0].rows);
      var texts = rows.map(function (row) { return row.textContent.toLocaleLowerCase(); });
      box.addEventListener('input', function () {
        var needle = box.value.trim().toLocaleLowerCase();
        rows.forEach(function (row, i) { row.hidden = needle !== '' && texts[i].indexOf(needle) === -1; });
      });
    });
  }
  if (document.readyState !== 'loading') setup(); else document.addEventListener('DOMContentLoaded', setup);
})();
