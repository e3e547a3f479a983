// The query bar in every signed-in page's head. Keyboard first: "/" focuses
// it, Enter asks, Escape closes the answer. It asks about the page's company
// (or, with the toggle, all companies) and opens links and redirects for that
// company. Reply texts are put in as text, never as HTML.
(function () {
  'use strict';

  var MESSAGES = {
    empty_query: 'Type a question first.',
    query_too_long: 'That question is too long: 4,096 characters at most.',
    auth_required: 'Your session has ended. Sign in again to ask.',
    forbidden: 'This company is not among yours.',
    no_company: 'No company is synced yet: sync one from Tally first.'
  };

  function ready(fn) {
    if (document.readyState !== 'loading') fn(); else document.addEventListener('DOMContentLoaded', fn);
  }

  function companyId() {
    var main = document.querySelector('main[data-company-id]');
    return main ? main.dataset.companyId : '';
  }

  // A page path of this site with the asked company added when it names none;
  // null for anything that is not one of our own pages.
  function forCompany(path) {
    if (typeof path !== 'string' || path.charAt(0) !== '/' || path.charAt(1) === '/') return null;
    var id = companyId();
    if (!id || /[?&]company_id=/.test(path)) return path;
    var hash = path.indexOf('#');
    var tail = hash >= 0 ? path.slice(hash) : '';
    var head = hash >= 0 ? path.slice(0, hash) : path;
    return head + (head.indexOf('?') >= 0 ? '&' : '?') + 'company_id=' + encodeURIComponent(id) + tail;
  }

  function setup() {
    var bar = document.querySelector('[data-query-bar]');
    if (!bar) return;
    var form = bar.querySelector('[data-query-form]');
    var input = bar.querySelector('[data-query-input]');
    var all = bar.querySelector('[data-query-all]');
    var panel = bar.querySelector('[data-query-answer]');
    var text = bar.querySelector('[data-query-text]');
    var actions = bar.querySelector('[data-query-actions]');
    var close = bar.querySelector('[data-query-close]');

    function hide() {
      panel.hidden = true;
      text.textContent = '';
      actions.textContent = '';
    }

    function say(message) {
      panel.hidden = false;
      text.textContent = message;
      actions.textContent = '';
    }

    function addLink(label, path) {
      var href = forCompany(path);
      if (!href) return null;
      var a = document.createElement('a');
      a.href = href;
      a.textContent = label;
      actions.appendChild(a);
      return a;
    }

    function candidateText(c) {
      return (c.company_name ? '[' + c.company_name + '] ' : '') + c.name +
        (c.group ? ' — ' + c.group : '') + (c.balance_label ? ' · ' + c.balance_label : '');
    }

    function addCandidates(list) {
      var box = document.createElement('div');
      box.className = 'query-candidates';
      box.setAttribute('role', 'group');
      box.setAttribute('aria-label', 'Matching accounts');
      list.forEach(function (c) {
        var href = forCompany(c.url);
        if (!href) return;
        var button = document.createElement('button');
        button.type = 'button';
        button.textContent = candidateText(c);
        button.dataset.queryCandidate = '';
        button.addEventListener('click', function () { location.assign(href); });
        box.appendChild(button);
      });
      actions.appendChild(box);
      return box.querySelector('button');
    }

    function addCopy(copyable) {
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = 'Copy ' + copyable.label;
      button.dataset.queryCopy = '';
      button.addEventListener('click', function () {
        var done = function () { button.textContent = 'Copied'; };
        if (navigator.clipboard && navigator.clipboard.writeText) {
          navigator.clipboard.writeText(copyable.value).then(done, function () { button.textContent = 'Copy failed'; });
        } else {
          button.textContent = 'Copy failed';
        }
      });
      actions.appendChild(button);
    }

    function show(reply) {
      say(reply.answer || '');
      var first = null;
      if (reply.candidates && reply.candidates.length) first = addCandidates(reply.candidates);
      if (reply.copyable && reply.copyable.value) addCopy(reply.copyable);
      if (reply.link && reply.link.href) addLink(reply.link.label || 'Open', reply.link.href);
      if (first) first.focus();
      if (reply.redirect) {
        var target = forCompany(reply.redirect);
        if (target) location.assign(target);
      }
    }

    function ask() {
      var q = input.value.trim();
      if (!q) { say(MESSAGES.empty_query); return; }
      var body = { q: q, scope: all && all.checked ? 'all' : 'single' };
      var id = companyId();
      if (id) body.company_id = Number(id);
      say('Looking…');
      fetch('/api/query', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body)
      }).then(function (r) {
        return r.json().catch(function () { return { ok: false, error: 'http_' + r.status }; });
      }).then(function (reply) {
        if (reply && reply.ok) show(reply);
        else say(MESSAGES[reply && reply.error] || 'The question could not be answered just now. Try again in a moment.');
      }).catch(function () {
        say('Tarvelo could not be reached. Is it still running?');
      });
    }

    form.addEventListener('submit', function (event) {
      event.preventDefault();
      ask();
    });
    close.addEventListener('click', function () { hide(); input.focus(); });

    document.addEventListener('keydown', function (event) {
      if (event.key === '/' && !event.ctrlKey && !event.metaKey && !event.altKey) {
        var t = event.target;
        var typing = t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName));
        if (!typing) {
          event.preventDefault();
          input.focus();
          input.select();
        }
      } else if (event.key === 'Escape') {
        if (!panel.hidden) { hide(); input.focus(); }
        else if (document.activeElement === input) input.blur();
      }
    });
  }

  ready(setup);
})();
