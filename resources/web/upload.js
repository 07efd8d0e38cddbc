'use strict';
// Uploads of the web app: files and whole folders dropped onto the page or picked, each sent by
// the tus protocol under /_/tus/ in slices of the file (the browser reads them from the disk as
// they go, so memory stays flat whatever the size), resumed from the server's offset when one
// is retried. Loaded after app.js, whose api(), load(), say() and state it uses.

const SLICE = 32 * 1024 * 1024; // bytes of one PATCH; a broken one keeps what arrived
const TUS = { 'Tus-Resumable': '1.0.0' };

function base64(text) {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)));
}

// One file on its way to the folder `folder` of the share.
class Upload {
  constructor(file, folder) {
    this.file = file;
    this.folder = folder;
    this.url = null; // the upload's own address, once the server took it
    this.sent = 0;
    this.conflict = null; // 'replace' or 'keep' once the person chose
    this.request = null;
    this.cancelled = false;
  }

  // Sends what the server does not have yet; resolves with 'done', 'skipped' or 'cancelled', or
  // rejects with the reason it stopped.
  async run(progress) {
    this.cancelled = false;
    if (!this.url) {
      const answer = await this.create();
      if (answer !== 'created')
        return answer;
    } else {
      const head = await this.send('HEAD', this.url);
      if (head.status === 404) {
        this.url = null; // expired or given up: it starts afresh
        return this.run(progress);
      }
      this.sent = Number(head.getResponseHeader('Upload-Offset'));
    }
    // An empty file is whole once the server took it.
    while (this.sent < this.file.size) {
      const slice = this.file.slice(this.sent, Math.min(this.file.size, this.sent + SLICE));
      const start = this.sent;
      const answer = await this.send('PATCH', this.url, slice, {
        'Upload-Offset': String(start), 'Content-Type': 'application/offset+octet-stream',
      }, (loaded) => progress(start + loaded));
      if (this.cancelled)
        return 'cancelled';
      if (answer.status !== 204)
        throw new Error(answer.status === 0 ? 'connection lost' : 'the server answered ' + answer.status);
      this.sent = Number(answer.getResponseHeader('Upload-Offset'));
      progress(this.sent);
    }
    return 'done';
  }

  async create() {
    const meta = [['filename', this.file.name], ['folder', this.folder]];
    if (this.conflict)
      meta.push(['conflict', this.conflict]);
    const answer = await this.send('POST', '/_/tus/', null, {
      'Upload-Length': String(this.file.size),
      'Upload-Metadata': meta.map(([key, value]) => key + ' ' + base64(value)).join(','),
    });
    if (answer.status === 409) {
      this.conflict = await askConflict(this.folder + this.file.name);
      return this.conflict === 'skip' ? 'skipped' : this.create();
    }
    if (answer.status !== 201)
      throw new Error(answer.status === 412 ? 'no right to replace' : 'the server answered ' + answer.status);
    this.url = answer.getResponseHeader('Location');
    this.sent = 0;
    return 'created';
  }

  // XMLHttpRequest rather than fetch: it reports the bytes of a body as they leave.
  send(method, url, body = null, headers = {}, uploaded = null) {
    return new Promise((resolve) => {
      const request = new XMLHttpRequest();
      this.request = request;
      request.open(method, url);
      for (const [name, value] of Object.entries(Object.assign({}, TUS, headers)))
        request.setRequestHeader(name, value);
      if (uploaded)
        request.upload.onprogress = (event) => uploaded(event.loaded);
      request.onloadend = () => resolve(request);
      request.send(body);
    });
  }

  cancel() {
    this.cancelled = true;
    if (this.request)
      this.request.abort();
    if (this.url)
      this.send('DELETE', this.url);
    this.url = null;
  }
}

// Asks the person what to do about `path`, which exists: 'replace', 'keep' or 'skip'.
function askConflict(path) {
  const dialog = $('conflict');
  $('conflictName').textContent = path;
  dialog.hidden = false;
  return new Promise((resolve) => {
    const choose = (choice) => () => {
      dialog.hidden = true;
      for (const id of ['replace', 'keepBoth', 'skip'])
        $(id).onclick = null;
      resolve(choice);
    };
    $('replace').onclick = choose('replace');
    $('keepBoth').onclick = choose('keep');
    $('skip').onclick = choose('skip');
  });
}

const uploads = { queue: [], running: false };

function timeText(seconds) {
  if (!isFinite(seconds))
    return '';
  return seconds < 60 ? Math.ceil(seconds) + ' s left' : Math.ceil(seconds / 60) + ' min left';
}

function addUpload(file, folder) {
  const upload = new Upload(file, folder);
  const item = document.createElement('li');
  item.upload = upload;
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = folder.slice(state.path.length) + file.name;
  const bar = document.createElement('progress');
  bar.max = file.size || 1;
  bar.value = 0;
  const figures = document.createElement('span');
  figures.className = 'figures';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.textContent = 'Cancel';
  const retry = document.createElement('button');
  retry.type = 'button';
  retry.textContent = 'Retry';
  retry.hidden = true;
  item.append(name, bar, figures, cancel, retry);
  $('uploadList').append(item);
  const entry = { upload, item, bar, figures, cancel, retry, state: 'waiting' };
  cancel.addEventListener('click', () => {
    entry.state = 'cancelled';
    upload.cancel();
    show(entry, 'Cancelled');
  });
  retry.addEventListener('click', () => {
    entry.state = 'waiting';
    retry.hidden = true;
    show(entry, 'Waiting');
    uploads.queue.push(entry);
    runQueue();
  });
  uploads.queue.push(entry);
  show(entry, 'Waiting');
  $('uploads').hidden = false;
}

function show(entry, text) {
  entry.figures.textContent = text;
  entry.cancel.hidden = entry.state !== 'waiting' && entry.state !== 'running';
  entry.item.dataset.state = entry.state;
  showTotal();
}

function showTotal() {
  const entries = [...$('uploadList').children].map((item) => item.upload);
  const total = entries.reduce((sum, upload) => sum + upload.file.size, 0);
  const sent = entries.reduce((sum, upload) => sum + upload.sent, 0);
  $('uploadTotal').textContent = sizeText(sent) + ' of ' + sizeText(total);
}

async function runQueue() {
  if (uploads.running)
    return;
  uploads.running = true;
  while (uploads.queue.length > 0) {
    const entry = uploads.queue.shift();
    if (entry.state !== 'waiting')
      continue;
    entry.state = 'running';
    show(entry, 'Starting');
    const started = performance.now();
    let from = null;
    try {
      const outcome = await entry.upload.run((sent) => {
        from = from === null ? sent : from;
        entry.upload.sent = sent;
        entry.bar.value = sent;
        const seconds = (performance.now() - started) / 1000;
        const speed = seconds > 0 ? (sent - from) / seconds : 0;
        show(entry, sizeText(sent) + ' of ' + sizeText(entry.upload.file.size) + ' · ' + sizeText(speed) + '/s · '
          + timeText((entry.upload.file.size - sent) / speed));
        document.dispatchEvent(new CustomEvent('tarvolin-upload', {
          detail: { name: entry.upload.file.name, sent, size: entry.upload.file.size },
        }));
      });
      if (entry.state === 'running') {
        entry.state = outcome;
        entry.bar.value = entry.bar.max;
        show(entry, { done: 'Done', skipped: 'Skipped', cancelled: 'Cancelled' }[outcome]);
      }
    } catch (error) {
      if (entry.state === 'running') {
        entry.state = 'failed';
        entry.retry.hidden = false;
        show(entry, 'Failed: ' + error.message);
      }
    }
  }
  uploads.running = false;
  load();
}

// Makes the folder `path` unless it is there; MKCOL's answer for an existing one is no failure.
async function makeFolder(path) {
  const { status } = await api('/_/api/mkdir', { path });
  if (status !== 201 && status !== 405)
    throw new Error('cannot make ' + path);
}

// The files of a dropped folder's tree, folders made on the way.
async function addTree(entry, folder) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    addUpload(file, folder);
    return;
  }
  const inner = folder + entry.name + '/';
  await makeFolder(inner);
  const reader = entry.createReader();
  for (;;) {
    // A folder's entries come a batch at a time, until an empty one.
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0)
      break;
    for (const child of batch)
      await addTree(child, inner);
  }
}

async function dropped(items) {
  const entries = [...items].map((item) => item.webkitGetAsEntry()).filter(Boolean);
  try {
    for (const entry of entries)
      await addTree(entry, state.path);
  } catch (error) {
    say(error.message);
  }
  runQueue();
}

// Picked with the folder picker: each file knows its path below the folder picked.
async function picked(files) {
  try {
    for (const file of files) {
      const folders = (file.webkitRelativePath || file.name).split('/').slice(0, -1);
      let folder = state.path;
      for (const name of folders) {
        folder += name + '/';
        await makeFolder(folder);
      }
      addUpload(file, folder);
    }
  } catch (error) {
    say(error.message);
  }
  runQueue();
}

document.addEventListener('dragover', (event) => {
  if (state.rights && state.rights.upload) {
    event.preventDefault();
    document.body.classList.add('dropping');
  }
});
document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
document.addEventListener('drop', (event) => {
  document.body.classList.remove('dropping');
  if (!(state.rights && state.rights.upload))
    return;
  event.preventDefault();
  dropped(event.dataTransfer.items);
});
$('upload').addEventListener('click', () => $('pickFiles').click());
$('uploadFolder').addEventListener('click', () => $('pickFolder').click());
for (const id of ['pickFiles', 'pickFolder']) {
  $(id).addEventListener('change', () => {
    picked([...$(id).files]);
    $(id).value = '';
  });
}
$('cancelAll').addEventListener('click', () => {
  for (const item of $('uploadList').children) {
    if (item.dataset.state === 'waiting' || item.dataset.state === 'running')
      item.querySelector('button').click();
  }
});
$('clearUploads').addEventListener('click', () => {
  for (const item of [...$('uploadList').children]) {
    if (item.dataset.state !== 'waiting' && item.dataset.state !== 'running')
      item.remove();
  }
  $('uploads').hidden = $('uploadList').children.length === 0;
});
