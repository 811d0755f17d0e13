'use strict';
// The updater member: the check, and an Update's download, install and close.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, wire } = require('./fake_bridge');

const RECORD = { rid: 1, currentVersion: '0.3.1', version: '0.3.2', date: '2026-01-02T03:04:05Z', body: 'Fixes', rawJson: { version: 'v0.3.2' } };

// A page whose feed offers RECORD and whose downloads answer the bytes' resource id 2.
function updaterPage({ check = RECORD } = {}) {
  return loadPage({
    answer: (cmd) => ({ 'plugin:updater|check': check, 'plugin:updater|download': 2 })[cmd] ?? null,
    globals: { Headers },
  });
}

test('check sends the options\' own keys, headers as [name, value] pairs', async (t) => {
  for (const [name, options, args] of [
    ['no options', undefined, {}],
    ['plain options', { timeout: 30000, target: 'darwin-aarch64', allowDowngrades: true }, { timeout: 30000, target: 'darwin-aarch64', allowDowngrades: true }],
    ['headers', { headers: { 'X-Channel': 'beta', Accept: 'application/json' }, proxy: 'http://127.0.0.1:3128' }, { headers: [['accept', 'application/json'], ['x-channel', 'beta']], proxy: 'http://127.0.0.1:3128' }],
  ]) {
    await t.test(name, async () => {
      const page = updaterPage();
      await page.api.updater.check(options);
      assert.deepEqual(page.sent(), [{ cmd: 'plugin:updater|check', args }]);
    });
  }
});

test('check answers null when there is no update, else an Update made from the record', async () => {
  assert.equal(await updaterPage({ check: null }).api.updater.check(), null);

  const { api } = updaterPage();
  const update = await api.updater.check();
  assert.ok(update instanceof api.updater.Update && update instanceof api.core.Resource);
  const { rid, available, currentVersion, version, date, body, rawJson } = update;
  assert.deepEqual(wire({ rid, available, currentVersion, version, date, body, rawJson }), { ...RECORD, available: true });
});

test('install before download fails and sends nothing', async () => {
  const page = updaterPage();
  const update = await page.api.updater.check();
  await assert.rejects(update.install(), { message: 'Update.install called before Update.download' });
  assert.deepEqual(page.sent().map(({ cmd }) => cmd), ['plugin:updater|check']);
});

test('download keeps the bytes for install, which then forgets them', async () => {
  const page = updaterPage();
  const update = await page.api.updater.check();
  const progress = [];
  await update.download((event) => progress.push(event), { timeout: 60000 });
  assert.equal(update.downloadedBytes.rid, 2);

  const [, { cmd, args }] = page.sent();
  assert.equal(cmd, 'plugin:updater|download');
  assert.deepEqual(args, { timeout: 60000, onEvent: args.onEvent, rid: 1 });
  const channel = Number(args.onEvent.split(':')[1]);
  const events = [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished' }];
  events.forEach((message, index) => page.deliver(channel, { message, index }));
  page.deliver(channel, { end: true, index: events.length });
  assert.deepEqual(progress.map(wire), events);
  assert.equal(page.callbacks.has(channel), false);

  await update.install();
  assert.deepEqual(page.sent()[2], { cmd: 'plugin:updater|install', args: { updateRid: 1, bytesRid: 2 } });
  assert.equal(update.downloadedBytes, undefined);
  await assert.rejects(update.install(), { message: 'Update.install called before Update.download' });
});

test('downloadAndInstall sends the update and a progress channel', async () => {
  const page = updaterPage();
  const update = await page.api.updater.check();
  await update.downloadAndInstall(() => {}, { headers: [['x', 'y']] });
  const { cmd, args } = page.sent()[1];
  assert.equal(cmd, 'plugin:updater|download_and_install');
  assert.deepEqual(args, { headers: [['x', 'y']], onEvent: args.onEvent, rid: 1 });
  assert.match(args.onEvent, /^__CHANNEL__:\d+$/);
});

test('close releases the downloaded bytes, then the update', async (t) => {
  await t.test('after a download', async () => {
    const page = updaterPage();
    const update = await page.api.updater.check();
    await update.download();
    await update.close();
    assert.deepEqual(page.sent().slice(2), [
      { cmd: 'plugin:resources|close', args: { rid: 2 } },
      { cmd: 'plugin:resources|close', args: { rid: 1 } },
    ]);
  });
  await t.test('without one', async () => {
    const page = updaterPage();
    await (await page.api.updater.check()).close();
    assert.deepEqual(page.sent().slice(1), [{ cmd: 'plugin:resources|close', args: { rid: 1 } }]);
  });
});
