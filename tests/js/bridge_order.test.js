'use strict';
// The GTK page bridge's order of deliveries: answers come as replies through the relay and the rest as
// scripts, and the page runs them in the numbers' order whichever way they arrive.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { CustomEvent, crypto } = require('./fake_bridge');

const BRIDGE = fs.readFileSync(path.join(__dirname, '..', '..', 'veyra', 'backends', 'gtk', 'page_bridge.js'), 'utf8');

// The bridge in a fresh context; `sent` gets the messages it hands to the relay, `ran` every callback
// that a delivery runs, as [id, value], and `reported` what the page reports as uncaught.
function loadBridge() {
  const reported = [];
  const document = new EventTarget();
  const context = vm.createContext({ document, EventTarget, CustomEvent, Uint8Array, crypto, btoa, atob });
  context.window = context;
  context.reportError = (error) => reported.push(error.message);
  vm.runInContext(`${BRIDGE}({ window: 'main', webview: 'main' });`, context);
  const sent = [];
  document.addEventListener('veyra:bridge-send', (event) => {
    event.preventDefault();
    sent.push(JSON.parse(event.detail));
  });
  const internals = context.__VEYRA_INTERNALS__;
  const ran = [];
  internals.runCallback = (id, value) => ran.push([id, value]);
  const reply = (text) => document.dispatchEvent(new CustomEvent('veyra:bridge-answer', { detail: text }));
  return { internals, sent, ran, reported, reply };
}

test('every call names the document, and deliveries run in their numbers order', () => {
  const { internals, sent, ran, reply } = loadBridge();
  internals.invoke('greet', { name: 'a' });
  internals.invoke('greet', { name: 'b' });
  const doc = sent[0].document;
  assert.ok(Number.isInteger(doc) && doc > 0);
  assert.equal(sent[1].document, doc);

  // The answer (number 2) overtakes the event (0) and a channel item (1); a later event (3) waits too.
  reply(`[2,${sent[0].callback},"hello a"]`);
  internals.receive(doc, 3, 40, 'late');
  assert.deepEqual(ran, []);
  internals.receive(doc, 0, 40, 'event');
  assert.deepEqual(ran, [[40, 'event']]);
  internals.receive(doc, 1, 41, 'item');
  assert.deepEqual(ran, [[40, 'event'], [41, 'item'], [sent[0].callback, 'hello a'], [40, 'late']]);

  // Bytes come as base64; an answer without a number runs at once.
  reply(`[4,${sent[1].callback},"AAEC",1]`);
  assert.deepEqual([...new Uint8Array(ran[4][1])], [0, 1, 2]);
  reply(`[null,${sent[1].error},"refused"]`);
  assert.deepEqual(ran[5], [sent[1].error, 'refused']);
});

test('deliveries of another document, and repeated numbers, run nowhere', () => {
  const { internals, sent, ran } = loadBridge();
  internals.invoke('greet', {});
  const doc = sent[0].document;
  internals.receive(doc + 1, 0, 40, 'the document before');
  internals.receive(doc, 0, 41, 'first');
  internals.receive(doc, 0, 42, 'again');
  assert.deepEqual(ran, [[41, 'first']]);
});

test('a callback that throws does not hold the ones after it', () => {
  const { internals, sent, ran, reported } = loadBridge();
  internals.invoke('greet', {});
  const doc = sent[0].document;
  const record = internals.runCallback;
  internals.runCallback = (id, value) => {
    if (value === 'throws') throw new Error('listener failed');
    record(id, value);
  };
  internals.receive(doc, 1, 41, 'after');
  internals.receive(doc, 0, 40, 'throws');
  assert.deepEqual(ran, [[41, 'after']]);
  assert.deepEqual(reported, ['listener failed']);
});

test('a callback that native code waits for runs in its turn and tells how it settled', async () => {
  const { internals, sent, ran } = loadBridge();
  internals.invoke('greet', {});
  const doc = sent[0].document;
  let release;
  const closeRequested = internals.transformCallback(() => {
    ran.push(['close requested']);
    return new Promise((resolve) => { release = resolve; });
  });

  // The close request (number 1) comes before the event sent ahead of it (0): it waits for it.
  const closing = internals.awaitCallback(doc, 1, closeRequested, {});
  assert.deepEqual(ran, []);
  internals.receive(doc, 0, 40, 'resized');
  assert.deepEqual(ran, [[40, 'resized'], ['close requested']]);
  let settled;
  closing.then((value) => { settled = value; });
  await new Promise(setImmediate);
  assert.equal(settled, undefined, 'it settles with what the callback returned');
  release();
  assert.equal(await closing, true);

  // Another document's, one whose turn has passed, and one without a callback run nothing.
  assert.equal(await internals.awaitCallback(doc + 1, 2, closeRequested, {}), false);
  assert.equal(await internals.awaitCallback(doc, 0, closeRequested, {}), false);
  assert.equal(await internals.awaitCallback(doc, 2, 12345, {}), false);
  const failing = internals.transformCallback(() => { throw new Error('handler failed'); });
  await assert.rejects(internals.awaitCallback(doc, 3, failing, {}), /handler failed/);
  internals.receive(doc, 4, 41, 'after');
  assert.deepEqual(ran.at(-1), [41, 'after'], 'a failed callback holds no delivery after it');
});
