'use strict';
// Channels (in-order delivery from native code), service listeners and event listening.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./fake_bridge');

test('a channel goes to native code as "__CHANNEL__:" and its callback id', () => {
  const { api } = loadPage();
  const channel = new api.core.Channel();
  assert.equal(typeof channel.id, 'number');
  assert.equal(channel[api.core.SERIALIZE_TO_IPC_FN](), `__CHANNEL__:${channel.id}`);
  assert.equal(JSON.stringify({ onEvent: channel }), `{"onEvent":"__CHANNEL__:${channel.id}"}`);
  assert.equal(api.core.SERIALIZE_TO_IPC_FN, '__VEYRA_TO_IPC_KEY__');
});

test('channel items reach the handler in index order; the callback goes only after the end and all before it', async (t) => {
  const message = (index) => ({ message: `m${index}`, index });
  const end = (index) => ({ end: true, index });
  // Each case: the items in arrival order, then the messages handled and whether the callback is gone.
  const cases = [
    ['in order', [message(0), message(1), end(2)], ['m0', 'm1'], true],
    ['reversed', [message(2), message(1), message(0), end(3)], ['m0', 'm1', 'm2'], true],
    ['end first', [end(2), message(1), message(0)], ['m0', 'm1'], true],
    ['end before a missing message', [message(0), end(2)], ['m0'], false],
    ['a gap that is filled last', [message(0), message(2), end(3), message(1)], ['m0', 'm1', 'm2'], true],
    ['no end item', [message(1), message(0)], ['m0', 'm1'], false],
    ['end of an empty stream', [end(0)], [], true],
  ];
  for (const [name, items, handled, unregistered] of cases) {
    await t.test(name, () => {
      const page = loadPage();
      const received = [];
      const channel = new page.api.core.Channel();
      channel.onmessage = (value) => received.push(value);
      const afterEach = [];
      for (const item of items) {
        page.deliver(channel.id, item);
        afterEach.push(page.callbacks.has(channel.id));
      }
      assert.deepEqual(received, handled);
      assert.equal(page.callbacks.has(channel.id), !unregistered);
      // Until the last item the channel stays registered.
      assert.ok(afterEach.slice(0, -1).every(Boolean));
    });
  }
});

test('a service listener registers a channel and stops by its id', async () => {
  const page = loadPage();
  const heard = [];
  const listener = await page.api.core.addPluginListener('notification', 'actionPerformed', (value) => heard.push(value));
  const [{ args }] = page.sent();
  assert.deepEqual(page.sent(), [
    { cmd: 'plugin:notification|register_listener', args: { event: 'actionPerformed', handler: args.handler } },
  ]);
  const channelId = Number(args.handler.replace('__CHANNEL__:', ''));
  page.deliver(channelId, { message: 'pressed', index: 0 });
  assert.deepEqual(heard, ['pressed']);

  assert.deepEqual({ ...listener }, { plugin: 'notification', event: 'actionPerformed', channelId });
  await listener.unregister();
  assert.deepEqual(page.sent()[1], {
    cmd: 'plugin:notification|remove_listener',
    args: { event: 'actionPerformed', channelId },
  });
});

test('a service listener falls back to "registerListener" only when "register_listener" fails', async () => {
  const page = loadPage({
    answer: (cmd) => {
      if (cmd.endsWith('|register_listener')) throw new Error('unknown command');
      return null;
    },
  });
  await page.api.app.onBackButtonPress(() => {});
  assert.deepEqual(page.sent().map(({ cmd, args }) => [cmd, Object.keys(args)]), [
    ['plugin:app|register_listener', ['event', 'handler']],
    ['plugin:app|registerListener', ['event', 'handler']],
  ]);
  assert.equal(page.calls[0].args.handler, page.calls[1].args.handler);
});

test('listen sends the event, its target and the handler id; stopping removes the page side first', async (t) => {
  const targets = [
    ['no target', undefined, { kind: 'Any' }],
    ['a label', 'main', { kind: 'AnyLabel', label: 'main' }],
    ['a target object', { kind: 'Webview', label: 'w' }, { kind: 'Webview', label: 'w' }],
  ];
  for (const [name, target, sentTarget] of targets) {
    await t.test(name, async () => {
      const page = loadPage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 42 : null) });
      const heard = [];
      const stop = await page.api.event.listen('app:deep-link-received', (event) => heard.push(event), { target });
      const [handlerId] = page.callbacks.keys();
      assert.deepEqual(page.sent(), [
        { cmd: 'plugin:event|listen', args: { event: 'app:deep-link-received', target: sentTarget, handler: handlerId } },
      ]);
      page.deliver(handlerId, { event: 'app:deep-link-received', id: 42, payload: 'kvr-web://x' });
      assert.equal(heard[0].payload, 'kvr-web://x');

      await stop();
      assert.deepEqual(page.trace.slice(1), [
        'unregisterListener app:deep-link-received 42',
        'invoke plugin:event|unlisten',
      ]);
      assert.deepEqual(page.sent()[1].args, { event: 'app:deep-link-received', eventId: 42 });
    });
  }
});

test('once stops listening with the delivered id before the handler runs', async () => {
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 5 : null) });
  await page.api.event.once('app:ready', () => page.trace.push('handler'));
  const [handlerId] = page.callbacks.keys();
  page.deliver(handlerId, { event: 'app:ready', id: 5, payload: null });
  assert.deepEqual(page.trace, [
    'invoke plugin:event|listen',
    'unregisterListener app:ready 5',
    'invoke plugin:event|unlisten',
    'handler',
  ]);
});

test('emit and emitTo send the event with its payload', async () => {
  const page = loadPage();
  await page.api.event.emit('app:x', { a: 1 });
  await page.api.event.emitTo('splash', 'app:x', 2);
  await page.api.event.emitTo({ kind: 'Window', label: 'main' }, 'app:x');
  assert.deepEqual(page.sent(), [
    { cmd: 'plugin:event|emit', args: { event: 'app:x', payload: { a: 1 } } },
    { cmd: 'plugin:event|emit_to', args: { target: { kind: 'AnyLabel', label: 'splash' }, event: 'app:x', payload: 2 } },
    { cmd: 'plugin:event|emit_to', args: { target: { kind: 'Window', label: 'main' }, event: 'app:x', payload: undefined } },
  ]);
});

test('a refused command rejects with the error that the shell answers', async () => {
  const refusal = new Error('plugin:shell|open not allowed');
  const page = loadPage({ answer: () => { throw refusal; } });
  await assert.rejects(page.api.event.emit('app:x'), (error) => error === refusal);
  await assert.rejects(page.api.shell.open('/tmp'), (error) => error === refusal);
  assert.equal(page.calls.length, 2);
});
