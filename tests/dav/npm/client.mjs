// node client.mjs URL SHARE: drives the npm WebDAV client against the server at URL, whose shared
// folder is SHARE, and checks every answer and the files on disk. Exits non-zero on the first fault.
import { createClient } from "webdav";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";

const [url, share] = process.argv.slice(2);
const client = createClient(url);
const onDisk = (name) => fs.readFileSync(path.join(share, name), "utf8");

async function step(name, run) {
  try {
    await run();
  } catch (error) {
    console.error(`FAIL: ${name}: ${error.stack || error}`);
    process.exit(1);
  }
}

await step("deep listing", async () => {
  // A whole tree in one answer is refused; the tree is walked a level at a time.
  await assert.rejects(client.getDirectoryContents("/", { deep: true }), /403/);
  const walk = async (folder) => {
    const level = await client.getDirectoryContents(folder);
    const below = await Promise.all(level.filter((e) => e.type === "directory").map((e) => walk(e.filename)));
    return level.concat(...below);
  };
  const names = (await walk("/")).map((e) => `${e.type === "directory" ? "d" : "f"} ${e.filename}`).sort();
  assert.deepEqual(names, ["d /sub", "d /sub/deeper", "f /sub/deeper/leaf.txt", "f /sub/inner.txt", "f /top.txt"]);
  const self = await client.getDirectoryContents("/sub", { includeSelf: true });
  assert.equal(self[0].filename, "/sub");
  assert.equal(self[0].type, "directory");
});

await step("stat", async () => {
  const file = await client.stat("/top.txt");
  assert.equal(file.type, "file");
  assert.equal(file.size, 13);
  assert.equal(file.basename, "top.txt");
  const folder = await client.stat("/sub");
  assert.equal(folder.type, "directory");
  assert.equal(await client.exists("/nothing.txt"), false);
});

await step("put", async () => {
  assert.equal(await client.putFileContents("/put.txt", "put by node"), true);
  assert.equal(onDisk("put.txt"), "put by node");
  await client.putFileContents("/put.txt", "replaced by node", { overwrite: true });
  assert.equal(onDisk("put.txt"), "replaced by node");
});

await step("put without overwrite", async () => {
  // The client sends If-None-Match: *, so an existing file is never replaced; the 412 makes it
  // answer false.
  fs.writeFileSync(path.join(share, "big.bin"), Buffer.alloc(3 * 1024 * 1024, 7));
  assert.equal(await client.putFileContents("/big.bin", "x", { overwrite: false }), false);
  assert.equal(fs.statSync(path.join(share, "big.bin")).size, 3 * 1024 * 1024);
  assert.equal(await client.putFileContents("/fresh.txt", "new file", { overwrite: false }), true);
  assert.equal(onDisk("fresh.txt"), "new file");
  fs.unlinkSync(path.join(share, "big.bin"));
  fs.unlinkSync(path.join(share, "fresh.txt"));
});

await step("ranged get", async () => {
  const part = await client.getFileContents("/top.txt", { format: "text", headers: { Range: "bytes=4-8" } });
  assert.equal(part, "ady h");
  const whole = await client.getFileContents("/top.txt", { format: "text" });
  assert.equal(whole, "already here\n");
  const stream = client.createReadStream("/top.txt", { range: { start: 0, end: 6 } });
  let read = "";
  for await (const chunk of stream) read += chunk;
  assert.equal(read, "already");
});

await step("copy with overwrite", async () => {
  await client.copyFile("/top.txt", "/copied.txt");
  assert.equal(onDisk("copied.txt"), "already here\n");
  await client.copyFile("/put.txt", "/copied.txt", { overwrite: true });
  assert.equal(onDisk("copied.txt"), "replaced by node");
  await assert.rejects(client.copyFile("/top.txt", "/copied.txt", { overwrite: false }), /412/);
  assert.equal(onDisk("copied.txt"), "replaced by node");
});

await step("move with overwrite", async () => {
  await client.moveFile("/copied.txt", "/sub/moved.txt");
  assert.equal(fs.existsSync(path.join(share, "copied.txt")), false);
  assert.equal(onDisk("sub/moved.txt"), "replaced by node");
  await client.moveFile("/put.txt", "/sub/moved.txt", { overwrite: true });
  assert.equal(onDisk("sub/moved.txt"), "replaced by node");
  assert.equal(fs.existsSync(path.join(share, "put.txt")), false);
  await assert.rejects(client.moveFile("/top.txt", "/sub/moved.txt", { overwrite: false }), /412/);
  assert.equal(onDisk("top.txt"), "already here\n");
});

await step("stream upload", async () => {
  const lines = Array.from({ length: 20000 }, (_, i) => `line ${i}\n`);
  const expected = lines.join("");
  await new Promise((resolve, reject) => {
    const upload = client.createWriteStream("/streamed.txt", { headers: { "Content-Length": String(expected.length) } }, resolve);
    upload.on("error", reject);
    pipeline(Readable.from(lines), upload).catch(reject);
  });
  assert.equal(onDisk("streamed.txt"), expected);
});

await step("folders and removal", async () => {
  await client.createDirectory("/made/inside", { recursive: true });
  assert.equal(fs.statSync(path.join(share, "made/inside")).isDirectory(), true);
  await client.deleteFile("/made");
  assert.equal(fs.existsSync(path.join(share, "made")), false);
});

console.log("npm webdav: deep listing, stat, put, ranged get, copy and move with overwrite, stream upload: ok");
