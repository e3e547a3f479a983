// Administration pages: ask before a form marked data-confirm is sent, and
// while a slow form (data-wait) is on its way, say so and show progress.
document.addEventListener('submit', (event) => {
  const form = event.target;
  if (!form.getAttribute) return;
  const question = form.getAttribute('data-confirm');
  if (question && !window.confirm(question)) {
    event.preventDefault();
    return;
  }
  const wait = form.getAttribute('data-wait');
  const note = document.querySelector('[data-wait-note]');
  if (wait && note) {
    note.querySelector('span').textContent = wait;
    note.hidden = false;
    form.querySelectorAll('button').forEach((button) => { button.disabled = true; });
  }
});
