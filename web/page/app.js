'use strict';
// The panel's page: logs in with a code, then shows what the live socket
// tells, and gives arm and disarm with a code. It never asks on a timer:
// everything it shows comes pushed over the socket.
(() => {
  const $ = (id) => document.getElementById(id);
  const Disarmed = 1;
  const ExitDelay = 2;
  let csrf = '';
  let socket = null;
  let retryMs = 500;
  let lastHeard = 0;
  let view = null;
  let viewAt = 0;
  let log = [];
  let pending = '';
  let lockUntil = 0;

  function show(section) {
    $('login').hidden = section !== 'login';
    $('panel').hidden = section !== 'panel';
  }

  function setLink(up) {
    $('link').hidden = up;
  }

  function say(id, text, bad) {
    const p = $(id);
    p.textContent = text;
    p.classList.toggle('bad', !!bad);
  }

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
      body: JSON.stringify(body),
    });
    let answer = {};
    try {
      answer = await response.json();
    } catch (e) {
      answer = {};
    }
    return { status: response.status, answer };
  }

  function lockText(seconds) {
    lockUntil = Date.now() + seconds * 1000;
    return 'После пяти неверных кодов подряд коды не принимаются ещё ' + seconds + ' с';
  }

  function refusal(status, answer) {
    if (status === 429) return lockText(answer.seconds || 60);
    if (status === 401 && answer.error === 'wrong_code') return 'Неверный код';
    if (status === 401) return 'Вход истёк, войдите снова';
    if (status === 409) return 'Не нужно: ' + (answer.why || '');
    if (status === 403 && answer.error === 'no_users') return 'В Kvelto.conf не заданы пользователи';
    return 'Отказ (' + status + ')';
  }

  // --- logging in and out
  async function boot() {
    try {
      const response = await fetch('/api/session', { credentials: 'same-origin', cache: 'no-store' });
      if (response.status === 401) {
        showLogin('');
        return;
      }
      const session = await response.json();
      loggedIn(session);
    } catch (e) {
      setLink(false);
      setTimeout(boot, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    }
  }

  function showLogin(text) {
    closeSocket();
    csrf = '';
    setLink(true);
    show('login');
    say('login-message', text, !!text);
    $('login-code').focus();
  }

  function loggedIn(session) {
    csrf = session.csrf;
    $('user').textContent = session.user;
    show('panel');
    connect();
  }

  $('login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const code = $('login-code').value;
    say('login-message', 'Проверка…', false);
    try {
      const { status, answer } = await post('/api/login', { code });
      $('login-code').value = '';
      if (status === 200) {
        say('login-message', '', false);
        loggedIn(answer);
      } else {
        say('login-message', refusal(status, answer), true);
      }
    } catch (e) {
      say('login-message', 'Нет связи с Kvelto', true);
    }
  });

  $('logout').addEventListener('click', async () => {
    try {
      await post('/api/logout', {});
    } catch (e) {
      // The page forgets the login either way.
    }
    showLogin('');
  });

  // --- commands
  $('command-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const action = event.submitter ? event.submitter.value : 'arm_away';
    const code = $('command-code').value;
    pending = action;
    const doing = { arm_away: 'Постановка на охрану…', arm_home: 'Постановка на охрану «дома»…', trigger: 'Тревога…' };
    say('command-message', doing[action] || 'Снятие с охраны…', false);
    try {
      const { status, answer } = await post('/api/command', { action, code });
      $('command-code').value = '';
      // A panic in an alarm changes no state: it is told done here.
      if (status === 202 && action === 'trigger') {
        pending = '';
        say('command-message', 'Тревога поднята', false);
      }
      if (status !== 202) {
        pending = '';
        say('command-message', refusal(status, answer), true);
        if (status === 401 && answer.error !== 'wrong_code') showLogin('Вход истёк, войдите снова');
      }
    } catch (e) {
      pending = '';
      say('command-message', 'Нет связи с Kvelto', true);
    }
  });

  // --- the live socket
  function closeSocket() {
    if (socket) {
      socket.onclose = null;
      socket.close();
      socket = null;
    }
  }

  function connect() {
    closeSocket();
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const s = new WebSocket(scheme + location.host + '/live');
    let greeted = false;
    socket = s;
    s.onmessage = (event) => {
      lastHeard = Date.now();
      retryMs = 500;
      greeted = true;
      receive(JSON.parse(event.data));
    };
    s.onclose = () => {
      if (socket !== s) return;
      socket = null;
      setLink(false);
      setTimeout(() => {
        if (socket || !csrf) return;
        // A socket refused before its greeting may mean the login ended.
        if (greeted) connect();
        else boot();
      }, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    };
  }

  // A line that went quiet without closing (a network gone) is given up.
  setInterval(() => {
    if (socket && socket.readyState === WebSocket.OPEN && Date.now() - lastHeard > 40000) socket.close();
    if (view) renderAges();
  }, 1000);

  function receive(message) {
    if (message.t === 'hello') {
      setLink(true);
      csrf = message.csrf;
      $('user').textContent = message.user;
      log = message.log;
      setView(message.view);
      renderLog();
    } else if (message.t === 'update') {
      if (message.view) setView(message.view);
      if (message.log) {
        for (const line of message.log) log.unshift(line);
        log.length = Math.min(log.length, 50);
        renderLog();
      }
    } else if (message.t === 'refused') {
      if (['login', 'expired', 'logout'].includes(message.why)) {
        showLogin(message.why === 'expired' ? 'Вход истёк, войдите снова' : '');
      }
    }
  }

  // --- what the page shows
  function setView(next) {
    const before = view;
    view = next;
    viewAt = Date.now();
    if (pending && before && before.state !== next.state) {
      pending = '';
      say('command-message', '', false);
    }
    render();
  }

  function render() {
    const state = $('state');
    state.style.backgroundColor = view.colour;
    $('state-words').textContent = view.stateWords;
    $('countdown').textContent = view.countdown ? view.countdown + ' с' : '';
    let note = '';
    if (view.state === ExitDelay) note = view.countdown ? 'Постановка на охрану…' : 'Постановка на охрану ждёт: открыт вход';
    if (view.armMode === 'home') note = (note ? note + ' ' : '') + homeNote(view.leftOut);
    $('state-note').textContent = note;
    $('arm').disabled = view.state !== Disarmed;
    $('arm-home').hidden = !view.armHome;
    $('arm-home').disabled = view.state !== Disarmed;
    $('trigger').hidden = !view.trigger;
    $('disarm').disabled = view.state === Disarmed;

    const inputs = $('inputs');
    inputs.replaceChildren();
    for (const input of view.inputs) {
      if (!input.enabled) continue;
      const what = input.mode + ' · ' + (input.open ? 'открыт' : 'закрыт');
      inputs.append(row('Вход ' + input.number, what, input.held ? 'сработал' : '', input.held ? '#ff0000' : ''));
    }
    const outputs = $('outputs');
    outputs.replaceChildren(
      row('Сирена', view.siren.on ? 'звучит' : 'выключена', '', view.siren.colour),
      row('Красная лампа', view.red.on ? 'горит' : 'не горит', '', view.red.colour),
      row('Зелёная лампа', view.green.on ? 'горит' : 'не горит', '', view.green.colour),
    );
    renderAges();
  }

  function homeNote(leftOut) {
    if (!leftOut.length) return 'Режим «дома»: все входы охраняются';
    if (leftOut.length === 1) return 'Режим «дома»: вход ' + leftOut[0] + ' не охраняется';
    return 'Режим «дома»: входы ' + leftOut.join(', ') + ' не охраняются';
  }

  function row(name, what, held, colour) {
    const li = document.createElement('li');
    if (colour) {
      const lamp = document.createElement('span');
      lamp.className = 'lamp';
      lamp.style.backgroundColor = colour;
      li.append(lamp);
    }
    const n = document.createElement('span');
    n.className = 'name';
    n.textContent = name;
    const w = document.createElement('span');
    w.className = 'what';
    w.textContent = what;
    li.append(n, w);
    if (held) {
      const h = document.createElement('span');
      h.className = 'held';
      h.textContent = held;
      li.append(h);
    }
    return li;
  }

  function age(seconds) {
    if (seconds < 60) return seconds + ' с';
    if (seconds < 3600) return Math.floor(seconds / 60) + ' мин';
    return Math.floor(seconds / 3600) + ' ч ' + Math.floor((seconds % 3600) / 60) + ' мин';
  }

  function fact(list, name, text, bad) {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = text;
    if (bad) dd.className = 'bad';
    list.append(dt, dd);
  }

  function renderAges() {
    const t = view.trouble;
    const list = $('system');
    list.replaceChildren();
    fact(list, 'Баланс', view.balance || '—', false);
    fact(list, 'Порт', t.port ? 'не отвечает' : 'в порядке', t.port);
    fact(list, 'Шлюз СМС', t.gateway === null ? 'обмена ещё не было' : t.gateway ? 'не отвечает' : 'в порядке', t.gateway);
    fact(list, 'Брокер MQTT', t.broker === null ? 'не используется' : t.broker ? 'нет связи' : 'на связи', t.broker);
    const o = view.outbox;
    const waited = o.oldestSeconds === undefined ? 0 : o.oldestSeconds + Math.floor((Date.now() - viewAt) / 1000);
    fact(list, 'Ждут отправки', o.waiting ? o.waiting + ' (старейшее ' + age(waited) + ')' : 'нет', o.waiting > 0);
    if (lockUntil && Date.now() >= lockUntil) lockUntil = 0;
  }

  function renderLog() {
    const list = $('log');
    list.replaceChildren(...log.map((line) => {
      const li = document.createElement('li');
      li.textContent = line;
      return li;
    }));
  }

  boot();
})();
