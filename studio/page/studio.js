// chprg studio: the page. Plain JavaScript, no framework; every change of
// the grid is checked by the studio with the programs' own reader.
'use strict';

const ROWS = 8;
const IMAGE_SIZE = 510;

const TEXTS = {
  en: {
    file: 'Channel file', open: 'Open', save: 'Save', import_csv: 'Import CSV', open_image: 'Open image',
    channels: 'Channels', row: 'Row', first: 'First frequency', second: 'Second frequency', comment: 'Comment',
    sent_column: 'Last sent', radio: 'Radio', port: 'Port', pacing: 'Pacing', program: 'Program', stop: 'Stop',
    another: 'Program another radio', quit: 'Quit', checklist: 'Before programming', program_now: 'Program now',
    cancel: 'Cancel',
    keys: 'Enter: next row. Escape: undo the field\'s change. Ctrl+Z / Ctrl+Y: undo / redo. ' +
      'Ctrl+Shift+C / Ctrl+Shift+V: copy / paste a row; rows copied from a spreadsheet paste as rows.',
    first_name: (n) => `Channel ${n} first frequency`,
    second_name: (n) => `Channel ${n} second frequency`,
    comment_name: (n) => `Channel ${n} comment`,
    cts: { asserted: 'CTS asserted', not_asserted: 'CTS not asserted', unknown: 'CTS unknown' },
    missing: '(not yet saved: created at the first save)',
    unsaved: '(changed, not saved)', saved: '(saved)',
    same: 'same', changed: 'changed', not_sent: '—',
    leads_to: (port, device) => `${port}: ${device}`,
    progress: 'Progress',
    checklist_port: 'Port', checklist_device: 'Device', checklist_channels: 'Channels',
    checklist_pacing: 'Pacing', checklist_warnings: 'Warnings', checklist_file: 'Channel file',
    checklist_cts: 'CTS now',
    pacing_option: (p) => `${p.program}: one byte every ${p.interval_ms.toFixed(1)} ms`,
    saved_as: (name) => `Saved as ${name}; read back, the programs find the same channels.`,
    not_saved: 'Not saved.',
    sending: (n) => `Sending the image: ${n} of ${IMAGE_SIZE} bytes.`,
    awaiting: 'Waiting for the next radio to assert CTS (put it into input mode). Stop cancels the wait.',
    starting: 'Programming: the radio is being woken up.',
    stopped: 'Stopped.',
    stopped_partial: (n) => `Stopped after ${n} of ${IMAGE_SIZE} bytes: the radio now holds part of an image. ` +
      'Put it into input mode again and program it once more.',
    stopped_waiting: 'Stopped: no radio was programmed.',
    kept: (name) => `The image sent is kept as ${name}.`,
    ended: 'chprg studio has ended. This page can be closed.',
    lost: 'The studio does not answer: it has ended, or the connection is lost.',
    own_port: 'COM1 and COM2 as the programs map them:',
    other_ports: 'Serial ports of this computer:',
    may_not_open: 'you may not open it',
    held_by: 'held by',
    none_found: 'no serial port found',
    unsaved_confirm: 'The channels have changed since they were saved. Leave anyway?',
  },
  hu: {
    file: 'Csatornafájl', open: 'Megnyitás', save: 'Mentés', import_csv: 'CSV importálása',
    open_image: 'Kép megnyitása', channels: 'Csatornák', row: 'Sor', first: 'Első frekvencia',
    second: 'Második frekvencia', comment: 'Megjegyzés', sent_column: 'Utoljára küldött', radio: 'Rádió',
    port: 'Port', pacing: 'Ütemezés', program: 'Programozás', stop: 'Leállítás',
    another: 'Következő rádió programozása', quit: 'Kilépés', checklist: 'Programozás előtt',
    program_now: 'Programozás most', cancel: 'Mégse',
    keys: 'Enter: következő sor. Escape: a mező változásának visszavonása. Ctrl+Z / Ctrl+Y: visszavonás / ' +
      'újra. Ctrl+Shift+C / Ctrl+Shift+V: sor másolása / beillesztése; táblázatból másolt sorok sorként ' +
      'illeszthetők be.',
    first_name: (n) => `${n}. csatorna első frekvenciája`,
    second_name: (n) => `${n}. csatorna második frekvenciája`,
    comment_name: (n) => `${n}. csatorna megjegyzése`,
    cts: { asserted: 'CTS aktív', not_asserted: 'CTS nem aktív', unknown: 'CTS ismeretlen' },
    missing: '(még nincs mentve: az első mentés hozza létre)',
    unsaved: '(módosítva, nincs mentve)', saved: '(mentve)',
    same: 'azonos', changed: 'eltér', not_sent: '—',
    leads_to: (port, device) => `${port}: ${device}`,
    progress: 'Haladás',
    checklist_port: 'Port', checklist_device: 'Eszköz', checklist_channels: 'Csatornák',
    checklist_pacing: 'Ütemezés', checklist_warnings: 'Figyelmeztetések', checklist_file: 'Csatornafájl',
    checklist_cts: 'CTS most',
    pacing_option: (p) => `${p.program}: bájtonként ${p.interval_ms.toFixed(1)} ms`,
    saved_as: (name) => `Mentve: ${name}; visszaolvasva a programok ugyanezeket a csatornákat találják.`,
    not_saved: 'Nincs mentve.',
    sending: (n) => `A kép küldése: ${n} / ${IMAGE_SIZE} bájt.`,
    awaiting: 'Várakozás a következő rádióra (CTS); tegye beviteli módba. A Leállítás megszakítja.',
    starting: 'Programozás: a rádió ébresztése.',
    stopped: 'Leállítva.',
    stopped_partial: (n) => `Leállítva ${n} / ${IMAGE_SIZE} bájt után: a rádióban csak részleges kép van. ` +
      'Tegye vissza beviteli módba, és programozza újra.',
    stopped_waiting: 'Leállítva: egy rádió sem lett programozva.',
    kept: (name) => `Az elküldött kép mentve: ${name}.`,
    ended: 'A chprg studio befejeződött. Ez a lap bezárható.',
    lost: 'A studio nem válaszol: befejeződött, vagy megszakadt a kapcsolat.',
    own_port: 'COM1 és COM2, ahogy a programok látják:',
    other_ports: 'A számítógép soros portjai:',
    may_not_open: 'nem nyithatja meg',
    held_by: 'foglalja:',
    none_found: 'nincs soros port',
    unsaved_confirm: 'A csatornák a mentés óta változtak. Mégis kilép?',
  },
};

const language = (navigator.languages && navigator.languages[0] || navigator.language || 'en')
  .toLowerCase().startsWith('hu') ? 'hu' : 'en';
const T = TEXTS[language];

// The token comes once in the address's fragment; it is kept for this tab
// only and taken out of the address bar at once.
const token = (() => {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem('chprg-token', match[1]);
    history.replaceState(null, '', location.pathname);
    return match[1];
  }
  return sessionStorage.getItem('chprg-token') || '';
})();

const $ = (id) => document.getElementById(id);

async function api(path, body) {
  const options = { headers: { 'X-Chprg-Token': token }, cache: 'no-store' };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch('/api/' + path, options);
  let answer = {};
  try {
    answer = await response.json();
  } catch (e) {
    answer = { error: response.statusText };
  }
  answer.httpStatus = response.status;
  return answer;
}

// ---- the grid and its history ----

let rows = emptyRows();
let savedRows = emptyRows();
let lastCheck = null;
let lastSent = null;
const undoStack = [];
const redoStack = [];
let rowClipboard = null;

function emptyRows() {
  return Array.from({ length: ROWS }, () => ({ first: '', second: '', comment: '' }));
}

function copyRows(source) {
  return source.map((r) => ({ first: r.first, second: r.second, comment: r.comment }));
}

function sameRows(a, b) {
  return a.every((r, i) => r.first === b[i].first && r.second === b[i].second && r.comment === b[i].comment);
}

function inputOf(row, field) {
  return $(`r${row}-${field}`);
}

function buildGrid() {
  const body = $('rows');
  for (let i = 0; i < ROWS; i++) {
    const tr = document.createElement('tr');
    const number = document.createElement('td');
    number.className = 'row-number';
    number.textContent = String(i + 1);
    tr.appendChild(number);
    for (const field of ['first', 'second', 'comment']) {
      const td = document.createElement('td');
      const input = document.createElement('input');
      input.type = 'text';
      input.id = `r${i}-${field}`;
      input.dataset.row = String(i);
      input.dataset.field = field;
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.className = field === 'comment' ? 'comment' : 'frequency';
      input.setAttribute('aria-label', T[field + '_name'](i + 1));
      const described = document.createElement('span');
      described.id = `r${i}-${field}-said`;
      described.className = 'described';
      input.setAttribute('aria-describedby', described.id);
      if (field !== 'comment') input.inputMode = 'decimal';
      td.appendChild(input);
      td.appendChild(described);
      tr.appendChild(td);
    }
    const sent = document.createElement('td');
    sent.className = 'sent';
    sent.id = `r${i}-sent`;
    tr.appendChild(sent);
    body.appendChild(tr);
  }
  body.addEventListener('focusin', (event) => {
    const input = event.target;
    if (input.dataset && input.dataset.field) input.dataset.before = input.value;
  });
  body.addEventListener('input', (event) => {
    const input = event.target;
    if (!input.dataset.field) return;
    change((next) => { next[Number(input.dataset.row)][input.dataset.field] = input.value; }, input);
  });
  body.addEventListener('keydown', onGridKey);
  body.addEventListener('paste', onGridPaste);
}

// One change of the grid, undoable. Characters typed one after another into
// the same field make one step, as in editors; a pasted or replaced text is
// a step of its own.
let lastEdit = null;
let lastEditAt = 0;
function change(apply, input) {
  const before = copyRows(rows);
  const next = copyRows(rows);
  apply(next);
  if (sameRows(before, next)) return;
  const key = input ? input.id : null;
  let typed = false;
  if (key) {
    const old = before[Number(input.dataset.row)][input.dataset.field];
    const now = next[Number(input.dataset.row)][input.dataset.field];
    typed = Math.abs(old.length - now.length) === 1 && (old.startsWith(now) || now.startsWith(old));
  }
  const coalesce = typed && key === lastEdit && Date.now() - lastEditAt < 2000 && undoStack.length;
  if (!coalesce) undoStack.push(before);
  lastEdit = typed ? key : null;
  lastEditAt = Date.now();
  redoStack.length = 0;
  rows = next;
  render(input);
  scheduleCheck();
}

// Undo takes the grid from the undo stack and keeps it for redo; redo the
// other way round.
function travel(from, to) {
  if (!from.length) return;
  to.push(copyRows(rows));
  rows = from.pop();
  lastEdit = null;
  render();
  scheduleCheck();
}
const undo = () => travel(undoStack, redoStack);
const redo = () => travel(redoStack, undoStack);

function replaceRows(next) {
  change((target) => { for (let i = 0; i < ROWS; i++) target[i] = next[i] || { first: '', second: '', comment: '' }; });
  lastEdit = null;
}

function onGridKey(event) {
  const input = event.target;
  if (!input.dataset || !input.dataset.field) return;
  const row = Number(input.dataset.row);
  const field = input.dataset.field;
  const key = event.key.toLowerCase();
  if ((event.ctrlKey || event.metaKey) && !event.shiftKey && key === 'z') {
    event.preventDefault();
    undo();
  } else if ((event.ctrlKey || event.metaKey) && (key === 'y' || (event.shiftKey && key === 'z'))) {
    event.preventDefault();
    redo();
  } else if ((event.ctrlKey || event.metaKey) && event.shiftKey && key === 'c') {
    event.preventDefault();
    rowClipboard = { ...rows[row] };
    const text = [rows[row].first, rows[row].second, rows[row].comment].join('\t');
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).catch(() => {});
  } else if ((event.ctrlKey || event.metaKey) && event.shiftKey && key === 'v') {
    event.preventDefault();
    if (rowClipboard) {
      const copied = rowClipboard;
      change((next) => { next[row] = { ...copied }; });
      lastEdit = null;
    }
  } else if (event.key === 'Enter') {
    event.preventDefault();
    const target = inputOf(event.shiftKey ? Math.max(0, row - 1) : Math.min(ROWS - 1, row + 1), field);
    target.focus();
    target.select();
  } else if (event.key === 'Escape') {
    if (input.dataset.before !== undefined && input.value !== input.dataset.before) {
      event.preventDefault();
      const before = input.dataset.before;
      change((next) => { next[row][field] = before; });
      lastEdit = null;
    }
  }
}

// Rows pasted from a spreadsheet or a channel list: one row a line, the
// fields apart by TABs (or by blanks for two frequencies alone).
function onGridPaste(event) {
  const input = event.target;
  if (!input.dataset || !input.dataset.field) return;
  const text = (event.clipboardData || window.clipboardData).getData('text');
  if (!/[\t\r\n]/.test(text.replace(/[\r\n]+$/, ''))) return;
  event.preventDefault();
  const lines = text.replace(/\r\n?/g, '\n').replace(/\n+$/, '').split('\n');
  const start = Number(input.dataset.row);
  change((next) => {
    lines.slice(0, ROWS - start).forEach((line, k) => {
      const parts = line.includes('\t') ? line.split('\t') : line.trim().split(/ +/);
      next[start + k] = { first: (parts[0] || '').trim(), second: (parts[1] || '').trim(),
        comment: parts.slice(2).join(' ').trim() };
    });
  });
  lastEdit = null;
}

function render(except) {
  for (let i = 0; i < ROWS; i++) {
    for (const field of ['first', 'second', 'comment']) {
      const input = inputOf(i, field);
      if (input !== except && input.value !== rows[i][field]) input.value = rows[i][field];
    }
  }
  renderCheck();
  renderFileState();
}

function renderFileState() {
  const dirty = !sameRows(rows, savedRows);
  $('file-state').textContent = !fileExists ? T.missing : dirty ? T.unsaved : T.saved;
}

function setDescription(input, said, text, invalid) {
  said.textContent = text || '';
  said.classList.toggle('invalid', Boolean(invalid));
  if (invalid) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

function renderCheck() {
  if (!lastCheck) return;
  lastCheck.rows.forEach((result, i) => {
    for (const field of ['first', 'second']) {
      const f = result[field];
      const input = inputOf(i, field);
      const said = $(`r${i}-${field}-said`);
      if (!rows[i][field] && !f.invalid) {
        setDescription(input, said, '', false);
        continue;
      }
      const text = !f.invalid && f.code ? `${f.description}` : f.description;
      setDescription(input, said, text, f.invalid);
    }
    const comment = inputOf(i, 'comment');
    setDescription(comment, $(`r${i}-comment-said`), result.comment_problem, Boolean(result.comment_problem));
    renderSent(i, result);
  });
  const notes = $('grid-notes');
  notes.replaceChildren(...lastCheck.notes.map((text) => {
    const p = document.createElement('p');
    p.textContent = text;
    return p;
  }));
}

function renderSent(i, result) {
  const cell = $(`r${i}-sent`);
  if (!lastSent) {
    cell.textContent = '';
    return;
  }
  const slot = lastSent.slots[i];
  const now = result.channel ? { first: result.first.code, second: result.second.code } : null;
  const same = (!slot && !now) || (slot && now && slot.first === now.first && slot.second === now.second);
  cell.textContent = same ? T.same : T.changed;
  cell.classList.toggle('changed', !same);
  cell.title = lastSent.name;
}

let checkTimer = null;
let checkSerial = 0;
function scheduleCheck() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(runCheck, 120);
}

async function runCheck() {
  const serial = ++checkSerial;
  const answer = await api('check', { rows });
  if (serial !== checkSerial || answer.httpStatus !== 200) return;
  lastCheck = answer;
  renderCheck();
}

// ---- files ----

let fileExists = false;
let fileName = '';

function showNotes(notes) {
  const area = $('file-notes');
  area.textContent = (notes || []).join('\n');
}

function takeLoaded(answer) {
  if (answer.httpStatus !== 200) {
    showNotes([answer.error || T.not_saved].concat(answer.notes || []));
    return;
  }
  replaceRows(answer.rows);
  lastCheck = answer.check;
  render();
  showNotes(answer.notes);
}

function readBytes(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const bytes = new Uint8Array(reader.result);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      resolve(text);
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

function takeFileFrom(inputId, request) {
  const input = $(inputId);
  input.addEventListener('change', async () => {
    if (!input.files.length) return;
    const file = input.files[0];
    takeLoaded(await api(request, { name: file.name, bytes: await readBytes(file) }));
    input.value = '';
  });
}

async function save() {
  const answer = await api('save', { rows });
  if (answer.httpStatus === 200) {
    fileExists = true;
    const next = answer.rows;
    savedRows = copyRows(next);
    if (!sameRows(rows, next)) replaceRows(next);
    lastCheck = answer.check;
    render();
    showNotes([T.saved_as(answer.saved)].concat(answer.notes || []));
    return true;
  }
  if (answer.check) {
    lastCheck = answer.check;
    renderCheck();
  }
  showNotes([(answer.error || T.not_saved)]);
  return false;
}

// ---- ports, pacing, CTS ----

let settings = { port: 'COM1', pacing_factor: 10 };
let portFacts = {};

async function loadPorts() {
  const listing = await api('ports');
  const select = $('port');
  select.replaceChildren();
  portFacts = {};
  if (listing.httpStatus !== 200) return;
  const own = document.createElement('optgroup');
  own.label = T.own_port;
  for (const name of ['COM1', 'COM2']) {
    const mapping = (listing.com || {})[name] || {};
    const option = new Option(T.leads_to(name, mapping.device || '?'), name);
    own.appendChild(option);
    portFacts[name] = mapping.variable ? `${mapping.variable}=${mapping.device}` + (mapping.from_variable ? '' : ' (default)') : '';
  }
  select.appendChild(own);
  const others = document.createElement('optgroup');
  others.label = T.other_ports;
  for (const port of listing.ports || []) {
    const usb = port.usb ? [port.usb.manufacturer, port.usb.product].filter(Boolean).join(' ') : '';
    const parts = [port.device, usb || port.description, port.driver].filter(Boolean);
    const access = port.access || {};
    if (access.may_open === false) parts.push(T.may_not_open);
    if ((port.holders || []).length) parts.push(`${T.held_by} ${port.holders.map((h) => h.command).join(', ')}`);
    others.appendChild(new Option(parts.join(' — '), port.device));
    const facts = [parts.join(' — ')];
    if (access.advice) facts.push(access.advice);
    for (const text of port.holder_texts || []) facts.push(text);
    portFacts[port.device] = facts.join(' ');
  }
  if (!others.children.length) {
    const none = new Option(T.none_found, '');
    none.disabled = true;
    others.appendChild(none);
  }
  select.appendChild(others);
  if (![...select.options].some((o) => o.value === settings.port)) {
    select.appendChild(new Option(settings.port, settings.port));
  }
  select.value = settings.port;
  $('port-facts').textContent = portFacts[settings.port] || '';
}

function fillPacing(pacings) {
  const select = $('pacing');
  select.replaceChildren(...pacings.map((p) => new Option(T.pacing_option(p), String(p.factor))));
  select.value = String(settings.pacing_factor);
}

async function choose(change) {
  const answer = await api('choose', change);
  if (answer.httpStatus === 200) {
    settings = { port: answer.port, pacing_factor: answer.pacing_factor };
    $('port-facts').textContent = [portFacts[settings.port] || '', answer.warning || ''].join(' ').trim();
  }
}

function showCts(state) {
  const cts = $('cts');
  cts.className = `cts ${state}`;
  cts.textContent = T.cts[state] || T.cts.unknown;
}

// ---- programming ----

let busy = false;

function setBusy(now) {
  busy = now;
  $('stop').disabled = !now;
  for (const id of ['program', 'save', 'open', 'import-csv', 'open-image', 'port', 'pacing', 'quit']) {
    $(id).disabled = now;
  }
  if (now) $('another').hidden = true;
}

function setProgress(sent) {
  const bar = $('progress');
  bar.setAttribute('aria-valuenow', String(sent));
  bar.setAttribute('aria-valuetext', `${sent} / ${IMAGE_SIZE}`);
  $('progress-fill').style.width = `${(100 * sent) / IMAGE_SIZE}%`;
}

function setStatus(kind, message, details) {
  const status = $('status');
  status.className = kind;
  status.replaceChildren();
  if (message) {
    const line = document.createElement('div');
    line.className = 'message';
    line.textContent = message;
    status.appendChild(line);
  }
  for (const text of details || []) {
    if (!text) continue;
    const p = document.createElement('div');
    p.textContent = text;
    status.appendChild(p);
  }
}

function definition(list, term, value) {
  const dt = document.createElement('dt');
  dt.textContent = term;
  list.appendChild(dt);
  for (const text of Array.isArray(value) ? value : [value]) {
    const dd = document.createElement('dd');
    dd.textContent = text;
    list.appendChild(dd);
  }
}

async function program() {
  if (busy) return;
  if (!sameRows(rows, savedRows) || !fileExists) {
    if (!(await save())) return;
  }
  const answer = await api('checklist', {});
  if (answer.httpStatus !== 200) {
    setStatus('error', answer.error || '', []);
    return;
  }
  const body = $('checklist-body');
  const list = document.createElement('dl');
  if (answer.warnings.length) {
    list.className = 'warnings';
    definition(list, T.checklist_warnings, answer.warnings);
  }
  definition(list, T.checklist_file, answer.file);
  definition(list, T.checklist_port, answer.port);
  definition(list, T.checklist_device, answer.device);
  definition(list, T.checklist_channels, answer.channels.length ? answer.channels.map((c, i) => `${i + 1}: ${c}`) : ['0']);
  definition(list, T.checklist_pacing, T.pacing_option(answer.pacing));
  definition(list, T.checklist_cts, T.cts[answer.cts]);
  body.replaceChildren(list);
  const dialog = $('checklist');
  dialog.showModal();
  $('program-now').focus();
}

async function programNow() {
  $('checklist').close();
  setProgress(0);
  setStatus('', T.starting, []);
  setBusy(true);
  const answer = await api('program', { language });
  if (answer.httpStatus !== 202) {
    setBusy(false);
    setStatus('error', answer.error || '', []);
  }
}

async function programAnother() {
  setProgress(0);
  setBusy(true);
  setStatus('', T.awaiting, []);
  const answer = await api('program-another', { language });
  if (answer.httpStatus !== 202) {
    setBusy(false);
    setStatus('error', answer.error || '', []);
  }
}

function showOutcome(outcome) {
  setBusy(false);
  setProgress(outcome.sent);
  if (outcome.last_sent !== undefined) {
    lastSent = outcome.last_sent;
    renderCheck();
  }
  if (outcome.end === 'ok') {
    setStatus('ok', outcome.message, [outcome.kept ? T.kept(outcome.kept) : '']);
    $('another').hidden = false;
  } else if (outcome.end === 'stopped') {
    setStatus('refused', T.stopped, [outcome.awaited ? T.stopped_waiting
      : outcome.sent > 0 ? T.stopped_partial(outcome.sent) : '']);
  } else {
    setStatus(outcome.end === 'error' ? 'error' : 'refused', outcome.message, [outcome.hint]);
  }
}

// ---- the event stream, read with fetch() so that it carries the token ----

async function followEvents() {
  let delay = 500;
  for (;;) {
    try {
      const response = await fetch('/api/events', { headers: { 'X-Chprg-Token': token }, cache: 'no-store' });
      if (!response.ok || !response.body) throw new Error(String(response.status));
      delay = 500;
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let type = 'message';
          const data = [];
          for (const line of block.split('\n')) {
            if (line.startsWith('event: ')) type = line.slice(7);
            else if (line.startsWith('data: ')) data.push(line.slice(6));
          }
          if (data.length) onEvent(type, JSON.parse(data.join('\n')));
        }
      }
    } catch (e) {
      // Tried again below.
    }
    if (ended) return;
    setStatus('error', T.lost, []);
    await new Promise((resolve) => setTimeout(resolve, delay));
    delay = Math.min(delay * 2, 5000);
  }
}

function onEvent(type, data) {
  if (type === 'cts') showCts(data.state);
  else if (type === 'progress') {
    setProgress(data.sent);
    setStatus('', T.sending(data.sent), []);
  } else if (type === 'job') {
    if (data.busy) setBusy(true);
    if (data.phase === 'awaiting_radio') setStatus('', T.awaiting, []);
  } else if (type === 'outcome') showOutcome(data);
}

// ---- start ----

let ended = false;

async function quit() {
  if (!sameRows(rows, savedRows) && !confirm(T.unsaved_confirm)) return;
  const answer = await api('quit', {});
  if (answer.httpStatus === 200) {
    ended = true;
    setStatus('', T.ended, []);
    for (const button of document.querySelectorAll('button, input, select')) button.disabled = true;
  } else {
    setStatus('error', answer.error || '', []);
  }
}

function translatePage() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) {
    const text = T[element.dataset.text];
    if (typeof text === 'string') element.textContent = text;
  }
  $('progress').setAttribute('aria-label', T.progress);
}

async function start() {
  translatePage();
  buildGrid();
  const state = await api('state');
  if (state.httpStatus !== 200) {
    setStatus('error', T.lost, []);
    return;
  }
  fileExists = state.file.exists;
  fileName = state.file.name;
  $('file-name').textContent = `${state.file.folder}${state.file.folder.includes('\\') ? '\\' : '/'}${fileName}`;
  settings = state.settings;
  lastSent = state.sent;
  rows = copyRows(state.rows);
  savedRows = copyRows(state.rows);
  lastCheck = state.check;
  render();
  $('name-note').textContent = state.file.short_name_note;
  showNotes(state.notes);
  fillPacing(state.pacings);
  if (state.busy) setBusy(true);

  takeFileFrom('open-file', 'open');
  takeFileFrom('csv-file', 'import-csv');
  takeFileFrom('image-file', 'open-image');
  $('open').addEventListener('click', () => $('open-file').click());
  $('import-csv').addEventListener('click', () => $('csv-file').click());
  $('open-image').addEventListener('click', () => $('image-file').click());
  $('save').addEventListener('click', save);
  $('program').addEventListener('click', program);
  $('program-now').addEventListener('click', programNow);
  $('cancel').addEventListener('click', () => $('checklist').close());
  $('stop').addEventListener('click', () => api('stop', {}));
  $('another').addEventListener('click', programAnother);
  $('quit').addEventListener('click', quit);
  $('port').addEventListener('change', (event) => choose({ port: event.target.value }));
  $('pacing').addEventListener('change', (event) => choose({ pacing_factor: Number(event.target.value) }));
  window.addEventListener('beforeunload', (event) => {
    if (!ended && !sameRows(rows, savedRows)) event.preventDefault();
  });
  followEvents();
  await loadPorts();
}

start();
