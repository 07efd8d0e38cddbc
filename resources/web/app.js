'use strict';
// The web app of a Tarvolin share: one page, the folder in its fragment ("#/sub/"), the files
// through the server's JSON interface under /_/api/.

const PAGE = 200; // entries added to the page at a time, so a folder of thousands opens at once
const KINDS = {
  picture: /\.(jpe?g|png|gif|webp|bmp|avif|ico)$/i,
  video: /\.(mp4|m4v|webm|ogv|mov)$/i,
  audio: /\.(mp3|ogg|oga|opus|wav|flac|m4a|aac)$/i,
  pdf: /\.pdf$/i,
  text: /\.(txt|text|log|md|csv|json|ini|conf|c|cpp|h|py|sh)$/i,
};
// The type icons of the classic page, for entries without a picture of their own.
const ICONS = { picture: '/_i/image.png', video: '/_i/media.png', audio: '/_i/music.png', pdf: '/_i/doc.png', text: '/_i/txt.png' };
const TEXT_LIMIT = 1 << 20; // a text preview shows this much at most

const $ = (id) => document.getElementById(id);
const state = { path: '/', entries: [], shown: [], count: 0, picked: new Set(), viewing: -1, search: null, asked: null };

function encodePath(path) {
  return path.split('/').map(encodeURIComponent).join('/');
}

function kindOf(name) {
  return Object.keys(KINDS).find((kind) => KINDS[kind].test(name)) || null;
}

function folderFromHash() {
  const hash = decodeURIComponent(location.hash.replace(/^#/, '')) || '/';
  return hash.endsWith('/') ? hash : hash + '/';
}

function say(text) {
  $('status').textContent = text;
}

// A JSON answer of the server; a login page instead (the session ended) reloads into it.
async function api(url, body) {
  const options = body === undefined ? {} : {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tarvolin-App': '1' },
    body: JSON.stringify(body),
  };
  const answer = await fetch(url, Object.assign({ credentials: 'same-origin' }, options));
  if (!(answer.headers.get('Content-Type') || '').startsWith('application/json')) {
    location.reload();
    throw new Error('logged out');
  }
  return { status: answer.status, document: await answer.json() };
}

async function load() {
  state.path = folderFromHash();
  state.search = null;
  state.asked = null;
  state.picked.clear();
  $('query').value = '';
  $('filter').value = '';
  renderCrumbs();
  const { status, document } = await api('/_/api/list?path=' + encodeURIComponent(state.path));
  if (status !== 200) {
    say('This folder is not there.');
    state.entries = [];
  } else {
    state.entries = document.entries;
    state.rights = document.rights;
    $('logout').hidden = !document.logout;
    say('');
  }
  $('upload').hidden = !(state.rights && state.rights.upload);
  // Without folders the share takes files at its top alone.
  $('mkdir').hidden = $('uploadFolder').hidden = $('upload').hidden || !state.rights.folders;
  $('zip').href = '/_/zip?path=' + encodeURIComponent(state.path);
  if (!$('qrcode').hidden)
    $('qrcode').src = qrSource();
  render();
  watchPending();
}

function renderCrumbs() {
  const nav = $('crumbs');
  nav.textContent = '';
  const parts = state.path.split('/').filter(Boolean);
  const add = (label, path, current) => {
    const link = document.createElement('a');
    link.href = '#' + encodePath(path);
    link.textContent = label;
    if (current)
      link.setAttribute('aria-current', 'page');
    nav.append(link, document.createTextNode(' / '));
  };
  add('Home', '/', parts.length === 0);
  parts.forEach((part, i) => add(part, '/' + parts.slice(0, i + 1).join('/') + '/', i === parts.length - 1));
}

// What `make` gives, made on the first call only.
function once(make) {
  let made;
  return () => made || (made = make());
}

// Made once: a large folder's sort compares its names many thousand times, and localeCompare
// with options makes a collator for each comparison; so is the date format for each row. Made
// when first needed, not before the page's first paint.
const NAMES = once(() => new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }));
const DATES = once(() => new Intl.DateTimeFormat(undefined, {
  year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
}));

function sorted(entries) {
  const key = $('sort').value;
  const filter = $('filter').value.toLowerCase();
  const shown = entries.filter((e) => !filter || (e.name || e.path).toLowerCase().includes(filter));
  const compare = {
    name: (a, b) => NAMES().compare(a.name || a.path, b.name || b.path),
    // The times are all in one ISO 8601 form, whose text is in the order of the times.
    mtime: (a, b) => (a.mtime < b.mtime) - (a.mtime > b.mtime),
    size: (a, b) => b.size - a.size,
  }[key];
  return shown.sort((a, b) => (a.type === b.type ? compare(a, b) : a.type === 'folder' ? -1 : 1));
}

function pathOf(entry) {
  return entry.path || state.path + entry.name + (entry.type === 'folder' ? '/' : '');
}

// `keepShown`: as many entries stay on the page as were on it (a search's results coming in).
function render(keepShown) {
  const shown = keepShown ? state.count : 0;
  state.shown = sorted(state.search || state.entries);
  state.count = 0;
  $('entries').textContent = '';
  more(Math.max(shown, PAGE));
  updateSelection();
  if (state.shown.length === 0)
    say(state.search ? 'Nothing found.' : 'This folder is empty.');
  // When a folder's entries are on the page: bench/webapp reads it.
  performance.mark('tarvolin-listed');
}

function more(count = PAGE) {
  const list = $('entries');
  const end = Math.min(state.shown.length, state.count + count);
  const fragment = document.createDocumentFragment();
  for (let i = state.count; i < end; ++i)
    fragment.append(row(state.shown[i], i));
  list.append(fragment);
  state.count = end;
  $('more').hidden = end >= state.shown.length;
}

function row(entry, index) {
  const path = pathOf(entry);
  const name = entry.name || path;
  const item = document.createElement('li');
  item.dataset.path = path;
  const pick = document.createElement('input');
  pick.type = 'checkbox';
  pick.checked = state.picked.has(path);
  pick.setAttribute('aria-label', 'Select ' + name);
  pick.addEventListener('change', () => {
    pick.checked ? state.picked.add(path) : state.picked.delete(path);
    item.classList.toggle('picked', pick.checked);
    updateSelection();
  });
  const picture = document.createElement('img');
  picture.alt = '';
  picture.loading = 'lazy';
  picture.src = entry.thumb || (entry.type === 'folder' ? '/_i/folder.png' : ICONS[kindOf(name)] || '/_i/application.png');
  const link = document.createElement('a');
  link.className = 'name';
  link.textContent = name;
  if (entry.type === 'folder') {
    link.href = '#' + encodePath(path);
  } else {
    link.href = encodePath(path);
    link.setAttribute('download', '');
    if (kindOf(name)) {
      link.removeAttribute('download');
      link.href = encodePath(path) + '?view';
      link.addEventListener('click', (event) => {
        event.preventDefault();
        open(index);
      });
    }
  }
  const meta = document.createElement('span');
  meta.className = 'meta';
  const time = document.createElement('time');
  time.dateTime = entry.mtime;
  time.textContent = DATES().format(new Date(entry.mtime));
  meta.append(entry.type === 'folder' ? '' : sizeText(entry.size) + ' · ', time);
  item.append(pick, picture, link, meta);
  return item;
}

function sizeText(bytes) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let i = 0;
  for (; bytes >= 1024 && i < units.length - 1; ++i)
    bytes /= 1024;
  return (i ? bytes.toFixed(1) : bytes) + ' ' + units[i];
}

// Thumbnails still being made: the folder is asked again until they are ready.
function watchPending() {
  clearTimeout(state.pendingTimer);
  if (state.search || !state.entries.some((e) => e.pending))
    return;
  const path = state.path;
  state.pendingTimer = setTimeout(async () => {
    const { status, document } = await api('/_/api/list?path=' + encodeURIComponent(path));
    if (status !== 200 || path !== state.path)
      return;
    const byName = new Map(document.entries.map((e) => [e.name, e]));
    state.entries = state.entries.map((e) => byName.get(e.name) || e);
    for (const item of $('entries').children) {
      const entry = byName.get(item.dataset.path.slice(path.length));
      if (entry && entry.thumb && !entry.pending)
        item.querySelector('img').src = entry.thumb;
    }
    watchPending();
  }, 1500);
}

function updateSelection() {
  const n = state.picked.size;
  $('selection').hidden = n === 0;
  $('count').textContent = n === 1 ? '1 selected' : n + ' selected';
  $('delete').hidden = !(state.rights && state.rights.delete);
  $('move').hidden = !(state.rights && state.rights.upload && state.rights.delete);
}

async function change(endpoint, bodies) {
  const failed = [];
  for (const body of bodies) {
    const { status, document } = await api('/_/api/' + endpoint, body);
    if (status >= 300)
      failed.push((body.path || body.from) + ': ' + document.message);
  }
  await load();
  say(failed.length ? 'Not done: ' + failed.join(', ') : 'Done.');
}

function open(index) {
  const entry = state.shown[index];
  const path = pathOf(entry);
  const source = encodePath(path) + '?view';
  const stage = $('stage');
  stage.textContent = '';
  state.viewing = index;
  $('title').textContent = entry.name || path;
  $('download').href = encodePath(path);
  const kind = kindOf(path);
  let element;
  if (kind === 'picture') {
    element = document.createElement('img');
    element.alt = entry.name || path;
  } else if (kind === 'video' || kind === 'audio') {
    element = document.createElement(kind);
    element.controls = true;
    element.preload = 'metadata';
  } else if (kind === 'pdf') {
    element = document.createElement('iframe');
    element.title = entry.name || path;
  } else {
    element = document.createElement('pre');
    element.tabIndex = 0;
    fetch(source, { headers: { Range: 'bytes=0-' + (TEXT_LIMIT - 1) } })
      .then((answer) => answer.text())
      .then((text) => { element.textContent = text; });
  }
  if (kind !== 'text')
    element.src = source;
  stage.append(element);
  $('viewer').hidden = false;
  $('close').focus();
}

function step(direction) {
  for (let i = state.viewing + direction; i >= 0 && i < state.shown.length; i += direction) {
    if (state.shown[i].type === 'file' && kindOf(pathOf(state.shown[i])))
      return open(i);
  }
}

function closeViewer() {
  $('viewer').hidden = true;
  $('stage').textContent = '';
  const item = $('entries').children[state.viewing];
  if (item)
    item.querySelector('a').focus();
  state.viewing = -1;
}

function qrSource() {
  return '/_/qr.svg?path=' + encodeURIComponent(state.path);
}

function picks() {
  return [...state.picked];
}

function nameIn(path) {
  return path.replace(/\/$/, '').split('/').pop();
}

// A search's answer as it streams in: each entry of its "entries" array is taken as soon as its
// closing brace is in, so the first results are on the page while the server walks on.
class EntryStream {
  constructor() {
    this.text = '';
    this.scanned = 0;
    this.depth = 0; // 1 in the document, 2 in its array, 3 in an entry
    this.quoted = false;
    this.escaped = false;
    this.from = 0; // where the entry being read starts
  }

  // The entries that `piece` completes.
  take(piece) {
    this.text += piece;
    const found = [];
    for (; this.scanned < this.text.length; ++this.scanned) {
      const c = this.text[this.scanned];
      if (this.quoted) {
        if (this.escaped)
          this.escaped = false;
        else if (c === '\\')
          this.escaped = true;
        else if (c === '"')
          this.quoted = false;
      } else if (c === '"') {
        this.quoted = true;
      } else if (c === '{' || c === '[') {
        if (++this.depth === 3)
          this.from = this.scanned;
      } else if (c === '}' || c === ']') {
        if (this.depth-- === 3)
          found.push(JSON.parse(this.text.slice(this.from, this.scanned + 1)));
      }
    }
    return found;
  }
}

async function search(q) {
  const asked = {}; // a newer search, or another folder, ends this one
  state.asked = asked;
  say('Searching…');
  const answer = await fetch('/_/api/search?path=' + encodeURIComponent(state.path) + '&q=' + encodeURIComponent(q),
    { credentials: 'same-origin' });
  if (!(answer.headers.get('Content-Type') || '').startsWith('application/json'))
    return location.reload();
  if (state.asked !== asked)
    return answer.body.cancel();
  if (answer.status !== 200) {
    say('Not searched: ' + (await answer.json()).message);
    return;
  }
  state.search = [];
  render();
  say('Searching…');
  const stream = new EntryStream();
  const reader = answer.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { done, value } = await reader.read();
    if (state.asked !== asked)
      return reader.cancel();
    if (done)
      break;
    const found = stream.take(decoder.decode(value, { stream: true }));
    if (found.length) {
      state.search.push(...found);
      render(true);
      say('Searching… ' + state.search.length + ' found so far.');
    }
  }
  stream.take(decoder.decode());
  const document = JSON.parse(stream.text);
  state.asked = null;
  say(state.search.length ? state.search.length + (document.truncated ? '+' : '') + ' found.' : 'Nothing found.');
}

$('search').addEventListener('submit', (event) => {
  event.preventDefault();
  const q = $('query').value.trim();
  if (!q)
    return load();
  search(q);
});
$('filter').addEventListener('input', () => render());
$('sort').addEventListener('change', () => render());
$('more').addEventListener('click', () => more());
new IntersectionObserver((seen) => seen[0].isIntersecting && !$('more').hidden && more()).observe($('more'));
$('view').addEventListener('click', () => {
  const grid = $('entries').classList.toggle('grid');
  $('entries').classList.toggle('list', !grid);
  $('view').setAttribute('aria-pressed', String(grid));
  $('view').textContent = grid ? 'List' : 'Grid';
});
$('mkdir').addEventListener('click', () => {
  const name = prompt('Name of the new folder');
  if (name)
    change('mkdir', [{ path: state.path + name }]);
});
$('delete').addEventListener('click', () => {
  if (confirm('Delete ' + state.picked.size + ' selected?'))
    change('delete', picks().map((path) => ({ path })));
});
$('move').addEventListener('click', () => {
  const to = prompt('Move into the folder', state.path);
  if (to)
    change('move', picks().map((from) => ({ from, to: (to.endsWith('/') ? to : to + '/') + nameIn(from), overwrite: false })));
});
$('zipSelected').addEventListener('click', () => {
  const form = $('zipForm');
  form.querySelectorAll('input[name=n]').forEach((input) => input.remove());
  form.elements.path.value = state.path;
  for (const path of picks()) {
    const input = document.createElement('input');
    input.type = 'hidden';
    input.name = 'n';
    input.value = nameIn(path);
    form.append(input);
  }
  form.submit();
});
$('copy').addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText(location.href);
    say('Link copied.');
  } catch (e) {
    prompt('The link of this folder', location.href);
  }
});
$('qr').addEventListener('click', () => {
  const code = $('qrcode');
  code.hidden = !code.hidden;
  $('qr').setAttribute('aria-expanded', String(!code.hidden));
  if (!code.hidden)
    code.src = qrSource();
});
$('previous').addEventListener('click', () => step(-1));
$('next').addEventListener('click', () => step(1));
$('close').addEventListener('click', closeViewer);
document.addEventListener('keydown', (event) => {
  if ($('viewer').hidden)
    return;
  if (event.key === 'Escape')
    closeViewer();
  else if (event.key === 'ArrowRight')
    step(1);
  else if (event.key === 'ArrowLeft')
    step(-1);
});
let touchStart = null;
$('stage').addEventListener('touchstart', (event) => { touchStart = event.touches[0].clientX; }, { passive: true });
$('stage').addEventListener('touchend', (event) => {
  const moved = event.changedTouches[0].clientX - touchStart;
  if (Math.abs(moved) > 60)
    step(moved < 0 ? 1 : -1);
});
window.addEventListener('hashchange', load);
load();
