'use strict';
// The members that the service scripts add: deepLink, dialog, globalShortcut, notification, opener,
// process and shell.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, wire, commandTable } = require('./fake_bridge');

const channelId = (text) => Number(text.replace('__CHANNEL__:', ''));

test('deepLink sends its commands', (t) =>
  commandTable(t, [
    ['getCurrent', (api) => api.deepLink.getCurrent(), 'plugin:deep-link|get_current', undefined],
    ['isRegistered', (api) => api.deepLink.isRegistered('kvr-web'), 'plugin:deep-link|is_registered', { protocol: 'kvr-web' }],
    ['register', (api) => api.deepLink.register('kvr-web'), 'plugin:deep-link|register', { protocol: 'kvr-web' }],
    ['unregister', (api) => api.deepLink.unregister('kvr-web'), 'plugin:deep-link|unregister', { protocol: 'kvr-web' }],
  ]));

test('onOpenUrl listens to any target and hands the handler the opened addresses', async () => {
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 4 : null) });
  const opened = [];
  const stop = await page.api.deepLink.onOpenUrl((urls) => opened.push(urls));
  const [{ args }] = page.sent();
  assert.deepEqual(args, { event: 'deep-link://new-url', target: { kind: 'Any' }, handler: args.handler });
  page.deliver(args.handler, { event: 'deep-link://new-url', id: 4, payload: ['kvr-web://open?x=1'] });
  assert.deepEqual(opened.map(wire), [['kvr-web://open?x=1']]);
  await stop();
  assert.deepEqual(page.sent()[1], { cmd: 'plugin:event|unlisten', args: { event: 'deep-link://new-url', eventId: 4 } });
});

test('dialog sends its texts and renames the labels to the keys of each command', (t) =>
  commandTable(t, [
    ['ask with a title text', (api) => api.dialog.ask('Delete?', 'Kestrova'), 'plugin:dialog|ask', { message: 'Delete?', title: 'Kestrova', kind: undefined, yesButtonLabel: undefined, noButtonLabel: undefined }],
    ['ask with labels', (api) => api.dialog.ask('Delete?', { title: 'K', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Keep' }), 'plugin:dialog|ask', { message: 'Delete?', title: 'K', kind: 'warning', yesButtonLabel: 'Delete', noButtonLabel: 'Keep' }],
    ['confirm', (api) => api.dialog.confirm('Sure?', { okLabel: 'Yes', cancelLabel: 'No' }), 'plugin:dialog|confirm', { message: 'Sure?', title: undefined, kind: undefined, okButtonLabel: 'Yes', cancelButtonLabel: 'No' }],
    ['confirm sends texts', (api) => api.dialog.confirm(42, { title: 7, okLabel: 1 }), 'plugin:dialog|confirm', { message: '42', title: '7', kind: undefined, okButtonLabel: '1', cancelButtonLabel: undefined }],
    ['message without options', (api) => api.dialog.message('Done'), 'plugin:dialog|message', { message: 'Done', title: undefined, kind: undefined, okButtonLabel: undefined, buttons: undefined }],
    ['message with a title text', (api) => api.dialog.message('Done', 'Kestrova'), 'plugin:dialog|message', { message: 'Done', title: 'Kestrova', kind: undefined, okButtonLabel: undefined, buttons: undefined }],
    ['open', (api) => api.dialog.open({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] }), 'plugin:dialog|open', { options: { multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] } }],
    ['open without options', (api) => api.dialog.open(), 'plugin:dialog|open', { options: {} }],
    ['save', (api) => api.dialog.save({ defaultPath: 'a.txt' }), 'plugin:dialog|save', { options: { defaultPath: 'a.txt' } }],
  ]));

test('message sends its custom buttons in the form the service reads', (t) =>
  commandTable(t, [
    ['a text', 'OkCancel', 'OkCancel'],
    ['ok and cancel win over the rest', { ok: 'A', cancel: 'B', yes: 'C', no: 'D' }, { OkCancelCustom: ['A', 'B'] }],
    ['yes, no and cancel', { yes: 'Y', no: 'N', cancel: 'C' }, { YesNoCancelCustom: ['Y', 'N', 'C'] }],
    ['ok alone', { ok: 'Fine' }, { OkCustom: 'Fine' }],
    ['yes and no without cancel', { yes: 'Y', no: 'N' }, undefined],
    ['not a button set', 3, undefined],
  ].map(([name, buttons, sent]) => [
    name,
    (api) => api.dialog.message('m', { buttons }),
    'plugin:dialog|message',
    { message: 'm', title: undefined, kind: undefined, okButtonLabel: undefined, buttons: sent },
  ])));

test('open and save freeze the options they send', async () => {
  const { api } = loadPage();
  const options = { directory: true };
  await api.dialog.open(options);
  const saved = { defaultPath: 'a' };
  await api.dialog.save(saved);
  assert.ok(Object.isFrozen(options) && Object.isFrozen(saved));
});

test('globalShortcut sends a single shortcut as a list of one', (t) =>
  commandTable(t, [
    ['isRegistered sends the single text', (api) => api.globalShortcut.isRegistered('Cmd+K'), 'plugin:global-shortcut|is_registered', { shortcut: 'Cmd+K' }],
    ['register one', (api) => api.globalShortcut.register('Cmd+K', () => {}), 'plugin:global-shortcut|register', { shortcuts: ['Cmd+K'], handler: '__CHANNEL__:1' }],
    ['register a list', (api) => api.globalShortcut.register(['Cmd+K', 'Cmd+L'], () => {}), 'plugin:global-shortcut|register', { shortcuts: ['Cmd+K', 'Cmd+L'], handler: '__CHANNEL__:1' }],
    ['unregister one', (api) => api.globalShortcut.unregister('Cmd+K'), 'plugin:global-shortcut|unregister', { shortcuts: ['Cmd+K'] }],
    ['unregisterAll', (api) => api.globalShortcut.unregisterAll(), 'plugin:global-shortcut|unregister_all', {}],
  ]));

test('a registered shortcut\'s presses reach the handler', async () => {
  const page = loadPage();
  const presses = [];
  await page.api.globalShortcut.register('Cmd+K', (press) => presses.push(press));
  page.deliver(channelId(page.sent()[0].args.handler), { message: { shortcut: 'Cmd+K', state: 'Pressed' }, index: 0 });
  assert.deepEqual(presses.map(wire), [{ shortcut: 'Cmd+K', state: 'Pressed' }]);
});

test('notification sends its commands', (t) =>
  commandTable(t, [
    ['active', (api) => api.notification.active(), 'plugin:notification|get_active', undefined],
    ['pending', (api) => api.notification.pending(), 'plugin:notification|get_pending', undefined],
    ['cancel', (api) => api.notification.cancel([1, 2]), 'plugin:notification|cancel', { notifications: [1, 2] }],
    ['cancelAll', (api) => api.notification.cancelAll(), 'plugin:notification|cancel', undefined],
    ['removeActive', (api) => api.notification.removeActive([{ id: 1 }]), 'plugin:notification|remove_active', { notifications: [{ id: 1 }] }],
    ['removeAllActive', (api) => api.notification.removeAllActive(), 'plugin:notification|remove_active', undefined],
    ['registerActionTypes', (api) => api.notification.registerActionTypes([{ id: 't', actions: [] }]), 'plugin:notification|register_action_types', { types: [{ id: 't', actions: [] }] }],
    ['createChannel', (api) => api.notification.createChannel({ id: 'news', name: 'News', importance: api.notification.Importance.High }), 'plugin:notification|create_channel', { id: 'news', name: 'News', importance: 4 }],
    ['removeChannel', (api) => api.notification.removeChannel('news'), 'plugin:notification|delete_channel', { id: 'news' }],
    ['channels', (api) => api.notification.channels(), 'plugin:notification|listChannels', undefined],
    ['onAction', (api) => api.notification.onAction(() => {}), 'plugin:notification|register_listener', { event: 'actionPerformed', handler: '__CHANNEL__:1' }],
    ['onNotificationReceived', (api) => api.notification.onNotificationReceived(() => {}), 'plugin:notification|register_listener', { event: 'notification', handler: '__CHANNEL__:1' }],
  ]));

// A page's window.Notification as the notification service's page script leaves it.
function notificationPage(permission) {
  const made = [];
  class Notification {
    constructor(title, options) {
      made.push([title, options]);
    }

    static requestPermission() {
      return Promise.resolve('granted');
    }
  }
  Notification.permission = permission;
  const page = loadPage({ answer: () => true, globals: { Notification } });
  page.made = made;
  return page;
}

test('isPermissionGranted asks the service only while the user has not decided', async (t) => {
  for (const [permission, granted, asked] of [['granted', true, false], ['denied', false, false], ['default', true, true]]) {
    await t.test(permission, async () => {
      const page = notificationPage(permission);
      assert.equal(await page.api.notification.isPermissionGranted(), granted);
      assert.deepEqual(page.sent(), asked ? [{ cmd: 'plugin:notification|is_permission_granted', args: undefined }] : []);
    });
  }
});

test('requestPermission and sendNotification go through window.Notification without a command', async () => {
  const page = notificationPage('default');
  assert.equal(await page.api.notification.requestPermission(), 'granted');
  page.api.notification.sendNotification('Update ready');
  const options = { title: 'Kestrova', body: 'Update ready' };
  page.api.notification.sendNotification(options);
  assert.deepEqual(page.made, [['Update ready', undefined], ['Kestrova', options]]);
  assert.deepEqual(page.calls, []);
});

test('notification schedules set one form and leave the others undefined', () => {
  const { Schedule, ScheduleEvery, Visibility } = loadPage().api.notification;
  const date = new Date(0);
  for (const [made, expected] of [
    [Schedule.at(date), { at: { date, repeating: false, allowWhileIdle: false }, interval: undefined, every: undefined }],
    [Schedule.at(date, true, true), { at: { date, repeating: true, allowWhileIdle: true }, interval: undefined, every: undefined }],
    [Schedule.interval({ hour: 1 }), { at: undefined, interval: { interval: { hour: 1 }, allowWhileIdle: false }, every: undefined }],
    [Schedule.every(ScheduleEvery.TwoWeeks, 2), { at: undefined, interval: undefined, every: { interval: 'twoWeeks', count: 2, allowWhileIdle: false } }],
  ]) {
    assert.deepEqual({ ...made, at: made.at && { ...made.at }, interval: made.interval && { ...made.interval }, every: made.every && { ...made.every } }, expected);
  }
  assert.deepEqual({ ...Visibility }, { Secret: -1, Private: 0, Public: 1 });
});

test('opener sends its commands, a single path as a list of one', (t) =>
  commandTable(t, [
    ['openUrl', (api) => api.opener.openUrl('https://example.org'), 'plugin:opener|open_url', { url: 'https://example.org', with: undefined }],
    ['openUrl with an application', (api) => api.opener.openUrl('mailto:a@b', 'Mail'), 'plugin:opener|open_url', { url: 'mailto:a@b', with: 'Mail' }],
    ['openPath', (api) => api.opener.openPath('/tmp/a.pdf', 'Preview'), 'plugin:opener|open_path', { path: '/tmp/a.pdf', with: 'Preview' }],
    ['revealItemInDir of one path', (api) => api.opener.revealItemInDir('/tmp/a.pdf'), 'plugin:opener|reveal_item_in_dir', { paths: ['/tmp/a.pdf'] }],
    ['revealItemInDir of a list', (api) => api.opener.revealItemInDir(['/a', '/b']), 'plugin:opener|reveal_item_in_dir', { paths: ['/a', '/b'] }],
  ]));

test('process sends its commands; exit without a code sends 0', (t) =>
  commandTable(t, [
    ['exit', (api) => api.process.exit(), 'plugin:process|exit', { code: 0 }],
    ['exit with a code', (api) => api.process.exit(3), 'plugin:process|exit', { code: 3 }],
    ['relaunch', (api) => api.process.relaunch(), 'plugin:process|restart', undefined],
  ]));

test('shell sends its commands', (t) =>
  commandTable(t, [
    ['open', (api) => api.shell.open('https://example.org', 'Safari'), 'plugin:shell|open', { path: 'https://example.org', with: 'Safari' }],
    ['execute', (api) => api.shell.Command.create('ls', '-l').execute(), 'plugin:shell|execute', { program: 'ls', args: ['-l'], options: {} }],
    ['execute a sidecar', (api) => api.shell.Command.sidecar('bin/tool', ['a'], { cwd: '/tmp' }).execute(), 'plugin:shell|execute', { program: 'bin/tool', args: ['a'], options: { cwd: '/tmp', sidecar: true } }],
    ['execute without arguments', (api) => new api.shell.Command('pwd').execute(), 'plugin:shell|execute', { program: 'pwd', args: [], options: {} }],
    ['spawn', (api) => api.shell.Command.create('cat').spawn(), 'plugin:shell|spawn', { program: 'cat', args: [], options: {}, onEvent: '__CHANNEL__:1' }],
    ['write', (api) => new api.shell.Child(12).write('hi'), 'plugin:shell|stdin_write', { pid: 12, buffer: 'hi' }],
    ['kill', (api) => new api.shell.Child(12).kill(), 'plugin:shell|kill', { cmd: 'killChild', pid: 12 }],
  ], { answer: () => 12 }));

test('a spawned command passes its channel messages on as events, and its arguments are frozen', async () => {
  const page = loadPage({ answer: () => 12 });
  const command = page.api.shell.Command.create('tool', ['--watch']);
  const events = [];
  command.on('error', (payload) => events.push(['error', payload]));
  command.on('close', (payload) => events.push(['close', wire(payload)]));
  command.stdout.on('data', (line) => events.push(['stdout', line]));
  command.stderr.on('data', (line) => events.push(['stderr', line]));
  const child = await command.spawn();
  assert.equal(child.pid, 12);
  assert.ok(Object.isFrozen(command.args));

  const id = channelId(page.sent()[0].args.onEvent);
  const messages = [
    { event: 'Stdout', payload: 'out' },
    { event: 'Stderr', payload: 'err' },
    { event: 'Error', payload: 'broken pipe' },
    { event: 'Terminated', payload: { code: 0, signal: null } },
  ];
  messages.forEach((message, index) => page.deliver(id, { message, index }));
  assert.deepEqual(events, [['stdout', 'out'], ['stderr', 'err'], ['error', 'broken pipe'], ['close', { code: 0, signal: null }]]);
});

test('the shell\'s event emitter', () => {
  const emitter = new (loadPage().api.shell.EventEmitter)();
  const heard = [];
  const listener = (value) => heard.push(`on ${value}`);
  emitter.on('x', listener).once('x', (value) => heard.push(`once ${value}`)).prependListener('x', (value) => heard.push(`first ${value}`));
  emitter.prependOnceListener('x', (value) => heard.push(`first once ${value}`));
  assert.equal(emitter.listenerCount('x'), 4);
  assert.equal(emitter.emit('x', 1), true);
  assert.equal(emitter.emit('x', 2), true);
  emitter.removeListener('x', listener);
  const onceOnly = () => heard.push('never');
  emitter.once('y', onceOnly).off('y', onceOnly);
  assert.equal(emitter.emit('y'), false);
  emitter.addListener('z', () => {}).removeAllListeners();
  assert.equal(emitter.listenerCount('z') + emitter.listenerCount('x'), 0);
  assert.deepEqual(heard, ['first once 1', 'first 1', 'on 1', 'once 1', 'first 2', 'on 2']);
});
