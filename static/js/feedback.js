// The Feedback button of every page: sends the form as a ticket, with the
// page and the selected company, and shows the ticket number.
(function () {
  'use strict';

  function setup() {
    var box = document.querySelector('[data-feedback]');
    var form = box && box.querySelector('[data-feedback-form]');
    if (!form) return;
    var result = form.querySelector('[data-feedback-result]');
    var button = form.querySelector('button[type=submit]');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var picker = document.querySelector('.company-picker select');
      var company = picker && picker.selectedOptions.length ? picker.selectedOptions[0].textContent
        : (box.dataset.companyName || '');
      var body = {
        description: form.elements.description.value,
        category: form.elements.category.value,
        email: form.elements.email.value,
        page: location.pathname + location.search,
        company_name: company
      };
      button.disabled = true;
      result.textContent = 'Sending…';
      fetch('/api/feedback', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify(body)
      }).then(function (response) {
        return response.json().then(function (answer) { return { ok: response.ok, answer: answer }; });
      }).then(function (reply) {
        if (reply.ok && reply.answer.ok) {
          result.textContent = reply.answer.message;
          form.elements.description.value = '';
        } else {
          result.textContent = (reply.answer && reply.answer.error) || 'The feedback could not be sent.';
        }
      }).catch(function () {
        result.textContent = 'The feedback could not be sent. Please try again.';
      }).then(function () { button.disabled = false; });
    });
  }

  if (document.readyState !== 'loading') setup(); else document.addEventListener('DOMContentLoaded', setup);
})();
