// node client.mjs MODE URL FILE NAME|UPLOAD: drives the npm tus client against the server at URL.
//   cut URL FILE NAME     uploads FILE as NAME, gives up at about half, then resumes the same
//                         upload to its end; the resumption must start where the server was.
//   begin URL FILE NAME   uploads FILE as NAME, gives up at about half and prints the upload's URL.
//   resume URL FILE UPLOAD  takes up the upload UPLOAD (its URL) and sends FILE to its end.
// Exits non-zero on the first fault.
import * as tus from "tus-js-client";
import fs from "node:fs";

const [mode, url, file, third] = process.argv.slice(2);
const size = fs.statSync(file).size;

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

// Runs one upload; `stopAt`: bytes sent after which the client gives up, taking the connection down.
function run(options, stopAt) {
  return new Promise((resolve) => {
    const seen = [];
    const upload = new tus.Upload(fs.createReadStream(file), {
      endpoint: `${url}/_/tus/`,
      retryDelays: [],
      removeFingerprintOnSuccess: true,
      ...options,
      onProgress(sent) {
        seen.push(sent);
        if (stopAt && sent >= stopAt) {
          stopAt = 0;
          upload.abort(false).then(() => resolve({ upload, seen, aborted: true }));
        }
      },
      onError: (error) => fail(`upload failed: ${error}`),
      onSuccess: () => resolve({ upload, seen, aborted: false }),
    });
    upload.start();
  });
}

async function offsetOf(uploadUrl) {
  const answer = await fetch(uploadUrl, { method: "HEAD", headers: { "Tus-Resumable": "1.0.0" } });
  if (answer.status !== 200) fail(`HEAD ${uploadUrl}: ${answer.status}`);
  return Number(answer.headers.get("upload-offset"));
}

// Gives the server the moment to see the connection go and record what came.
const settle = () => new Promise((done) => setTimeout(done, 500));

async function resume(uploadUrl) {
  const held = await offsetOf(uploadUrl);
  if (held <= 0 || held >= size) fail(`the server holds ${held} of ${size} bytes after the cut`);
  const { seen } = await run({ uploadUrl });
  // The first progress counts from the offset the server has: nothing is sent twice.
  if (seen.length === 0 || seen[0] < held) fail(`resumed from ${seen[0]}, the server held ${held}`);
  console.log(`resumed at ${held} of ${size}`);
}

if (mode === "cut" || mode === "begin") {
  // The smaller upload of "begin" could reach its end before the progress that gives it up is
  // reported; sent in eight pieces, it always has pieces left at half.
  const pieces = mode === "begin" ? { chunkSize: Math.ceil(size / 8) } : {};
  const { upload, aborted } = await run({ metadata: { filename: third }, ...pieces }, Math.floor(size / 2));
  if (!aborted) fail("the upload ended before it was cut");
  await settle();
  if (mode === "begin") {
    console.log(upload.url);
  } else {
    await resume(upload.url);
  }
} else if (mode === "resume") {
  await resume(third);
} else {
  fail(`unknown mode ${mode}`);
}
