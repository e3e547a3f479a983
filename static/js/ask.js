// The ask page: its print button.
(function () {
  'use strict';
  document.querySelectorAll('[data-ask-print]').forEach(function (button) {
    button.addEventListener('click', function () { window.print(); });
  });
})();
