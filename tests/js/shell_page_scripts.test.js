'use strict';
// The page scripts of the shell's own services, run as the shell adds them: before the global page API,
// on a page whose bridge has no path separators yet. Path separators, print(), drag regions and the
// replacement of window.Notification.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, settle } = require('./fake_bridge');

const ROOT = path.join(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(ROOT, file), 'utf8');

// The path service hands the script the platform's separators.
const SEPARATORS = `(${read('veyra/shell/services/path/separators.js')})({"sep":"/","delimiter":":"});`;
const PRINT = read('veyra/shell/services/webview/print.js');
const DRAG_REGION = read('veyra/shell/services/window/drag_region.js');
const WINDOW_NOTIFICATION = read('veyra/services/notification/window_notification.js');

// `shell`: the services' scripts; `pageApi`: the global page API scripts that run after them.
function shellPage({ shell, pageApi = [], answer, globals = {} }) {
  const logged = [];
  const console = { error: (...items) => logged.push(items.map(String).join(' ')) };
  const page = loadPage({ answer, scripts: [], globals: { console, EventTarget, Event, ...globals } });
  delete page.internals.plugins.path;
  for (const script of shell) page.run(script);
  for (const name of pageApi) page.run(read(`context/scripts/${name}.js`));
  return { ...page, api: page.window.__VEYRA__, logged };
}

const refused = (message) => () => {
  throw message;
};

test('the page API reads the path separators from the bridge without a command', () => {
  const page = shellPage({ shell: [SEPARATORS], pageApi: ['core'] });
  assert.equal(page.api.path.sep(), '/');
  assert.equal(page.api.path.delimiter(), ':');
  assert.deepEqual(page.calls, []);
  // A page cannot change what the page API reports.
  page.run('window.__VEYRA_INTERNALS__.plugins.path = { sep: "\\\\" };');
  assert.equal(page.api.path.sep(), '/');
});

test('print() asks the shell to print and reports a refusal on the console', async () => {
  const page = shellPage({ shell: [PRINT], answer: refused('plugin:webview|print not allowed') });
  assert.equal(page.run('window.print()'), undefined);
  assert.deepEqual(page.sent(), [{ cmd: 'plugin:webview|print', args: undefined }]);
  await settle();
  assert.deepEqual(page.logged, ['print: plugin:webview|print not allowed']);
});

// Just enough of a DOM for the drag-region script: elements with a tag, attributes and a parent.
class Element {
  constructor(tag, attributes = {}, parent = null) {
    this.tagName = tag.toUpperCase();
    this.attributes = attributes;
    this.parentElement = parent;
  }

  matches(selector) {
    return selector.split(',').some((part) => {
      const attribute = /^\[(.+)\]$/.exec(part.trim());
      return attribute ? attribute[1] in this.attributes : this.tagName === part.trim().toUpperCase();
    });
  }

  closest(selector) {
    for (let element = this; element !== null; element = element.parentElement) if (element.matches(selector)) return element;
    return null;
  }

  contains(other) {
    for (let element = other; element !== null; element = element.parentElement) if (element === this) return true;
    return false;
  }
}

function dragPage() {
  const listeners = [];
  const document = { addEventListener: (type, listener) => listeners.push({ type, listener }) };
  const page = shellPage({ shell: [DRAG_REGION], globals: { document, Element } });
  page.press = (target, { type = 'mousedown', button = 0, detail = 1 } = {}) => {
    for (const entry of listeners) if (entry.type === type) entry.listener({ type, target, button, detail });
  };
  return page;
}

test('a press in a drag region moves the window and a double click toggles maximize', async (t) => {
  // <header data-veyra-drag-region><span/><button><svg/></button><a><b/></a></header>, <main/>,
  // and a region inside a link: <a><div data-veyra-drag-region/></a>.
  const header = new Element('header', { 'data-veyra-drag-region': '' });
  const title = new Element('span', {}, header);
  const button = new Element('button', {}, header);
  const icon = new Element('svg', {}, button);
  const link = new Element('a', {}, header);
  const bold = new Element('b', {}, link);
  const main = new Element('main');
  const outerLink = new Element('a');
  const regionInLink = new Element('div', { 'data-veyra-drag-region': '' }, outerLink);
  const drag = ['plugin:window|start_dragging'];
  const toggle = ['plugin:window|internal_toggle_maximize'];
  const rows = [
    ['press on the region', header, {}, drag],
    ['press on a child of the region', title, {}, drag],
    ['second press of a double click', title, { detail: 2 }, toggle],
    ['press with the secondary button', header, { button: 2 }, []],
    ['press with the middle button', header, { button: 1 }, []],
    ['press on a button in the region', button, {}, []],
    ['press on an icon inside a button', icon, {}, []],
    ['double click on a link in the region', bold, { detail: 2 }, []],
    ['press outside any region', main, {}, []],
    ['press on a region that lies inside a link', regionInLink, {}, drag],
    ['press on the document itself', {}, {}, []],
  ];
  for (const [name, target, press, commands] of rows) {
    await t.test(name, () => {
      const page = dragPage();
      page.press(target, press);
      assert.deepEqual(page.sent(), commands.map((cmd) => ({ cmd, args: undefined })));
    });
  }
});

test('a refused drag is reported on the console, not thrown into the page', async () => {
  const page = dragPage();
  page.internals.invoke = () => Promise.reject('plugin:window|start_dragging not allowed');
  page.press(new Element('div', { 'data-veyra-drag-region': '' }));
  await settle();
  assert.deepEqual(page.logged, ['drag region: plugin:window|start_dragging not allowed']);
});

// `granted`: the answer to the load-time question, or a function that answers it.
function notificationPage({ granted = false, answer = () => null } = {}) {
  return shellPage({
    shell: [WINDOW_NOTIFICATION],
    pageApi: ['core', 'notification'],
    answer: (cmd, args) => {
      if (cmd !== 'plugin:notification|is_permission_granted') return answer(cmd, args);
      return typeof granted === 'function' ? granted() : granted;
    },
  });
}

test('new Notification sends notify with the options and the title, then fires show', async () => {
  const page = notificationPage();
  await settle();
  const heard = [];
  page.window.heard = heard;
  const notification = page.run(`
    const n = new Notification('Update ready', { body: 'Kestrova 0.3.2', icon: 'icons/app.png', title: 'ignored' });
    n.addEventListener('show', () => heard.push('show event'));
    n.onshow = () => heard.push('onshow');
    n.onerror = () => heard.push('onerror');
    n;
  `);
  assert.deepEqual(page.sent().slice(1), [
    { cmd: 'plugin:notification|notify', args: { options: { body: 'Kestrova 0.3.2', icon: 'icons/app.png', title: 'Update ready' } } },
  ]);
  assert.deepEqual([notification.title, notification.body, notification.icon], ['Update ready', 'Kestrova 0.3.2', 'icons/app.png']);
  await settle();
  assert.deepEqual(heard, ['show event', 'onshow']);
});

test('sendNotification of the page API reaches notify, a missing title left to the service', async () => {
  const page = notificationPage();
  page.api.notification.sendNotification('Update ready');
  page.api.notification.sendNotification({ body: 'No title' });
  assert.deepEqual(page.sent().slice(1), [
    { cmd: 'plugin:notification|notify', args: { options: { title: 'Update ready' } } },
    { cmd: 'plugin:notification|notify', args: { options: { body: 'No title', title: undefined } } },
  ]);
});

test('a notification that the shell refuses fires error', async () => {
  const page = notificationPage({ answer: refused('plugin notification not found') });
  const heard = [];
  page.window.heard = heard;
  page.run(`
    const n = new Notification('Update ready');
    n.addEventListener('error', (event) => heard.push(event.type));
    n.addEventListener('show', (event) => heard.push(event.type));
  `);
  await settle();
  assert.deepEqual(heard, ['error']);
});

test('Notification.permission starts from what the service says at load', async (t) => {
  // [name, load-time answer, permission, the page API's isPermissionGranted, whether it asks again]
  const rows = [
    ['granted', true, 'granted', true, false],
    ['not granted', false, 'default', false, true],
    ['no service yet', refused('plugin notification not found'), 'default', 'plugin notification not found', true],
  ];
  for (const [name, granted, permission, isGranted, asksAgain] of rows) {
    await t.test(name, async () => {
      const page = notificationPage({ granted });
      assert.equal(page.run('Notification.permission'), 'default');
      await settle();
      assert.equal(page.run('Notification.permission'), permission);
      assert.equal(await page.api.notification.isPermissionGranted().catch((error) => error), isGranted);
      const question = 'plugin:notification|is_permission_granted';
      assert.deepEqual(page.sent().map(({ cmd }) => cmd), asksAgain ? [question, question] : [question]);
    });
  }
});

test('requestPermission asks the service and keeps its answer', async (t) => {
  await t.test('answered', async () => {
    const page = notificationPage({ answer: () => 'denied' });
    assert.equal(await page.api.notification.requestPermission(), 'denied');
    assert.deepEqual(page.sent()[1], { cmd: 'plugin:notification|request_permission', args: undefined });
    assert.equal(page.run('Notification.permission'), 'denied');
    assert.equal(await page.api.notification.isPermissionGranted(), false);
    assert.equal(page.sent().length, 2);
  });
  await t.test('refused', async () => {
    const page = notificationPage({ answer: refused('plugin notification not found') });
    await assert.rejects(page.api.notification.requestPermission(), (error) => error === 'plugin notification not found');
    assert.equal(page.run('Notification.permission'), 'default');
  });
  await t.test('answered with something else than a permission', async () => {
    const page = notificationPage({ answer: () => true });
    await assert.rejects(page.api.notification.requestPermission(), {
      message: 'plugin:notification|request_permission answered true, not a permission',
    });
    assert.equal(page.run('Notification.permission'), 'default');
  });
});
