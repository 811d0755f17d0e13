'use strict';
// The core members that wrap single commands: app, core, image, dpi, menu, path, tray and mocks.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, wire, commandTable } = require('./fake_bridge');

test('app sends its commands', (t) =>
  commandTable(t, [
    ['getName', (api) => api.app.getName(), 'plugin:app|name', undefined],
    ['getVersion', (api) => api.app.getVersion(), 'plugin:app|version', undefined],
    ['getVeyraVersion', (api) => api.app.getVeyraVersion(), 'plugin:app|veyra_version', undefined],
    ['getIdentifier', (api) => api.app.getIdentifier(), 'plugin:app|identifier', undefined],
    ['getBundleType', (api) => api.app.getBundleType(), 'plugin:app|bundle_type', undefined],
    ['defaultWindowIcon', (api) => api.app.defaultWindowIcon(), 'plugin:app|default_window_icon', undefined],
    ['show', (api) => api.app.show(), 'plugin:app|app_show', undefined],
    ['hide', (api) => api.app.hide(), 'plugin:app|app_hide', undefined],
    ['setTheme', (api) => api.app.setTheme('dark'), 'plugin:app|set_app_theme', { theme: 'dark' }],
    ['setDockVisibility', (api) => api.app.setDockVisibility(false), 'plugin:app|set_dock_visibility', { visible: false }],
    ['fetchDataStoreIdentifiers', (api) => api.app.fetchDataStoreIdentifiers(), 'plugin:app|fetch_data_store_identifiers', undefined],
    ['removeDataStore', (api) => api.app.removeDataStore('u-1'), 'plugin:app|remove_data_store', { uuid: 'u-1' }],
  ]));

test('defaultWindowIcon answers an Image or null', async () => {
  const withIcon = loadPage({ answer: () => 9 });
  const icon = await withIcon.api.app.defaultWindowIcon();
  assert.ok(icon instanceof withIcon.api.image.Image);
  assert.equal(icon.rid, 9);
  assert.equal(await loadPage().api.app.defaultWindowIcon(), null);
});

test('core passes commands through and names the permission commands', (t) =>
  commandTable(t, [
    ['invoke with arguments', (api) => api.core.invoke('greet', { name: 'Ann' }), 'greet', { name: 'Ann' }],
    ['invoke without arguments sends an empty object', (api) => api.core.invoke('set_complete'), 'set_complete', {}],
    ['checkPermissions', (api) => api.core.checkPermissions('notification'), 'plugin:notification|check_permissions', undefined],
    ['requestPermissions', (api) => api.core.requestPermissions('notification'), 'plugin:notification|request_permissions', undefined],
  ]));

test('core hands callbacks, file sources and the page flag to the bridge', () => {
  const page = loadPage();
  const callback = () => {};
  const id = page.api.core.transformCallback(callback, true);
  assert.deepEqual(page.callbacks.get(id), { callback, once: true });
  assert.equal(page.api.core.convertFileSrc('/a.png'), 'bridge:asset:/a.png');
  assert.equal(page.api.core.convertFileSrc('/a.png', 'stream'), 'bridge:stream:/a.png');
  assert.equal(page.api.core.isVeyra(), false);
  assert.equal(loadPage({ globals: { isVeyra: true } }).api.core.isVeyra(), true);
});

test('a resource closes by its id', async () => {
  const page = loadPage();
  await new page.api.core.Resource(12).close();
  assert.deepEqual(page.sent(), [{ cmd: 'plugin:resources|close', args: { rid: 12 } }]);
});

test('image sends its commands', (t) =>
  commandTable(t, [
    ['new', (api) => api.image.Image.new(new Uint8Array([1, 2, 3, 4]), 1, 1), 'plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
    ['fromBytes', (api) => api.image.Image.fromBytes(new Uint8Array([9])), 'plugin:image|from_bytes', { bytes: [9] }],
    ['fromPath', (api) => api.image.Image.fromPath('/i.png'), 'plugin:image|from_path', { path: '/i.png' }],
    ['rgba', (api) => new api.image.Image(3).rgba(), 'plugin:image|rgba', { rid: 3 }],
    ['size', (api) => new api.image.Image(3).size(), 'plugin:image|size', { rid: 3 }],
  ], { answer: (cmd) => (cmd === 'plugin:image|rgba' ? [0, 0, 0, 255] : 3) }));

test('image answers become Images and byte arrays', async () => {
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:image|rgba' ? [0, 0, 0, 255] : 8) });
  const image = await page.api.image.Image.fromPath('/i.png');
  assert.equal(image.rid, 8);
  const rgba = await image.rgba();
  assert.equal(Object.prototype.toString.call(rgba), '[object Uint8Array]');
  assert.deepEqual(Array.from(rgba), [0, 0, 0, 255]);
});

test('transformImage keeps paths and bytes, sends an Image as its id and nothing as null', () => {
  const { api } = loadPage();
  const bytes = new Uint8Array([1]);
  for (const [given, expected] of [
    [undefined, null],
    [null, null],
    ['icons/tray.png', 'icons/tray.png'],
    [new api.image.Image(4), 4],
    [bytes, bytes],
  ]) {
    assert.equal(api.image.transformImage(given), expected);
  }
});

test('dpi objects convert by the scale factor and go as their plain numbers', () => {
  const { api } = loadPage();
  const { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position } = api.dpi;

  const physical = new LogicalSize(200, 100).toPhysical(2);
  assert.ok(physical instanceof PhysicalSize);
  assert.deepEqual(wire(physical), { width: 400, height: 200 });
  assert.deepEqual(wire(new PhysicalSize(400, 200).toLogical(2)), { width: 200, height: 100 });
  assert.deepEqual(wire(new LogicalPosition(3, 4).toPhysical(1.5)), { x: 4.5, y: 6 });
  assert.ok(new PhysicalPosition(30, 40).toLogical(2) instanceof LogicalPosition);

  // The three ways to make one: two numbers, the plain object, the wrapped form.
  for (const made of [new PhysicalPosition(5, 6), new PhysicalPosition({ x: 5, y: 6 }), new PhysicalPosition({ Physical: { x: 5, y: 6 } })]) {
    assert.deepEqual({ type: made.type, ...wire(made) }, { type: 'Physical', x: 5, y: 6 });
  }
  assert.deepEqual(wire(new LogicalSize({ Logical: { width: 1, height: 2 } })), { width: 1, height: 2 });

  assert.deepEqual(wire(new Size(new LogicalSize(1, 2))), { Logical: { width: 1, height: 2 } });
  assert.deepEqual(wire(new Size(new PhysicalSize(1, 2))), { Physical: { width: 1, height: 2 } });
  assert.deepEqual(wire(new Position(new LogicalPosition(1, 2))), { Logical: { x: 1, y: 2 } });
  assert.deepEqual(wire(new Position(new PhysicalPosition(1, 2))), { Physical: { x: 1, y: 2 } });
});

test('path resolves each base directory by its number', (t) => {
  const directories = [
    ['audioDir', 1], ['cacheDir', 2], ['configDir', 3], ['dataDir', 4], ['localDataDir', 5], ['documentDir', 6],
    ['downloadDir', 7], ['pictureDir', 8], ['publicDir', 9], ['videoDir', 10], ['resourceDir', 11], ['tempDir', 12],
    ['appConfigDir', 13], ['appDataDir', 14], ['appLocalDataDir', 15], ['appCacheDir', 16], ['appLogDir', 17],
    ['desktopDir', 18], ['executableDir', 19], ['fontDir', 20], ['homeDir', 21], ['runtimeDir', 22], ['templateDir', 23],
  ];
  const { api } = loadPage();
  for (const [name, directory] of directories) {
    const base = name[0].toUpperCase() + name.slice(1, -3);
    assert.equal(api.path.BaseDirectory[base], directory, base);
  }
  assert.equal(Object.keys(api.path.BaseDirectory).length, 23);
  return commandTable(t, directories.map(([name, directory]) => [
    name, (page) => page.path[name](), 'plugin:path|resolve_directory', { directory },
  ]));
});

test('path sends its other commands', (t) =>
  commandTable(t, [
    ['resolveResource', (api) => api.path.resolveResource('icons/a.png'), 'plugin:path|resolve_directory', { directory: 11, path: 'icons/a.png' }],
    ['basename', (api) => api.path.basename('/a/b.txt', '.txt'), 'plugin:path|basename', { path: '/a/b.txt', ext: '.txt' }],
    ['dirname', (api) => api.path.dirname('/a/b'), 'plugin:path|dirname', { path: '/a/b' }],
    ['extname', (api) => api.path.extname('/a/b.txt'), 'plugin:path|extname', { path: '/a/b.txt' }],
    ['isAbsolute', (api) => api.path.isAbsolute('a'), 'plugin:path|is_absolute', { path: 'a' }],
    ['normalize', (api) => api.path.normalize('/a/../b'), 'plugin:path|normalize', { path: '/a/../b' }],
    ['join', (api) => api.path.join('/a', 'b', 'c'), 'plugin:path|join', { paths: ['/a', 'b', 'c'] }],
    ['resolve', (api) => api.path.resolve('a'), 'plugin:path|resolve', { paths: ['a'] }],
  ]));

test('path separators come from the shell\'s path script without a command', () => {
  const page = loadPage();
  assert.equal(page.api.path.sep(), '/');
  assert.equal(page.api.path.delimiter(), ':');
  assert.deepEqual(page.calls, []);
});

test('menu classes carry the methods of their kind', () => {
  const { api } = loadPage();
  const item = ['text', 'setText', 'isEnabled', 'setEnabled', 'setAccelerator'];
  const container = ['append', 'prepend', 'insert', 'remove', 'removeAt', 'items', 'get', 'popup'];
  const expected = {
    MenuItem: item,
    CheckMenuItem: [...item, 'isChecked', 'setChecked'],
    IconMenuItem: [...item, 'setIcon'],
    PredefinedMenuItem: ['text', 'setText'],
    Submenu: ['text', 'setText', 'isEnabled', 'setEnabled', ...container, 'setAsWindowsMenuForNSApp', 'setAsHelpMenuForNSApp', 'setIcon'],
    Menu: [...container, 'setAsAppMenu', 'setAsWindowMenu'],
  };
  for (const [name, methods] of Object.entries(expected)) {
    const own = Object.getOwnPropertyNames(api.menu[name].prototype).filter((n) => n !== 'constructor');
    assert.deepEqual(own.sort(), [...methods].sort(), name);
  }
});

test('menu items send their commands with rid and kind', (t) => {
  const rows = [
    ['text', (m) => new m.MenuItem(1, 'a').text(), 'plugin:menu|text', { rid: 1, kind: 'MenuItem' }],
    ['setText', (m) => new m.PredefinedMenuItem(1, 'a').setText('Quit'), 'plugin:menu|set_text', { rid: 1, kind: 'Predefined', text: 'Quit' }],
    ['isEnabled', (m) => new m.Submenu(1, 'a').isEnabled(), 'plugin:menu|is_enabled', { rid: 1, kind: 'Submenu' }],
    ['setEnabled', (m) => new m.CheckMenuItem(1, 'a').setEnabled(false), 'plugin:menu|set_enabled', { rid: 1, kind: 'Check', enabled: false }],
    ['setAccelerator', (m) => new m.MenuItem(1, 'a').setAccelerator('Cmd+Q'), 'plugin:menu|set_accelerator', { rid: 1, kind: 'MenuItem', accelerator: 'Cmd+Q' }],
    ['setIcon', (m, api) => new m.IconMenuItem(1, 'a').setIcon(new api.image.Image(4)), 'plugin:menu|set_icon', { rid: 1, kind: 'Icon', icon: 4 }],
    ['isChecked', (m) => new m.CheckMenuItem(1, 'a').isChecked(), 'plugin:menu|is_checked', { rid: 1 }],
    ['setChecked', (m) => new m.CheckMenuItem(1, 'a').setChecked(true), 'plugin:menu|set_checked', { rid: 1, checked: true }],
    ['append one', (m) => new m.Submenu(1, 'a').append(new m.MenuItem(2, 'b')), 'plugin:menu|append', { rid: 1, kind: 'Submenu', items: [[2, 'MenuItem']] }],
    ['prepend', (m) => new m.Menu(1, 'a').prepend([new m.MenuItem(2, 'b'), new m.Submenu(3, 'c')]), 'plugin:menu|prepend', { rid: 1, kind: 'Menu', items: [[2, 'MenuItem'], [3, 'Submenu']] }],
    ['insert', (m) => new m.Menu(1, 'a').insert([new m.CheckMenuItem(2, 'b')], 4), 'plugin:menu|insert', { rid: 1, kind: 'Menu', items: [[2, 'Check']], position: 4 }],
    ['remove', (m) => new m.Menu(1, 'a').remove(new m.IconMenuItem(2, 'b')), 'plugin:menu|remove', { rid: 1, kind: 'Menu', item: [2, 'Icon'] }],
    ['removeAt', (m) => new m.Menu(1, 'a').removeAt(0), 'plugin:menu|remove_at', { rid: 1, kind: 'Menu', position: 0 }],
    ['items', (m) => new m.Menu(1, 'a').items(), 'plugin:menu|items', { rid: 1, kind: 'Menu' }],
    ['get', (m) => new m.Submenu(1, 'a').get('quit'), 'plugin:menu|get', { rid: 1, kind: 'Submenu', id: 'quit' }],
    ['popup at a position in a window', (m, api) => new m.Menu(1, 'a').popup(new api.dpi.LogicalPosition(5, 6), api.window.Window.getCurrent()), 'plugin:menu|popup', { rid: 1, kind: 'Menu', window: 'main', at: { Logical: { x: 5, y: 6 } } }],
    ['popup anywhere', (m) => new m.Menu(1, 'a').popup(), 'plugin:menu|popup', { rid: 1, kind: 'Menu', window: null, at: null }],
    ['setAsAppMenu', (m) => new m.Menu(1, 'a').setAsAppMenu(), 'plugin:menu|set_as_app_menu', { rid: 1 }],
    ['setAsWindowMenu', (m) => new m.Menu(1, 'a').setAsWindowMenu('splash'), 'plugin:menu|set_as_window_menu', { rid: 1, window: 'splash' }],
    ['setAsWindowsMenuForNSApp', (m) => new m.Submenu(1, 'a').setAsWindowsMenuForNSApp(), 'plugin:menu|set_as_windows_menu_for_nsapp', { rid: 1 }],
    ['setAsHelpMenuForNSApp', (m) => new m.Submenu(1, 'a').setAsHelpMenuForNSApp(), 'plugin:menu|set_as_help_menu_for_nsapp', { rid: 1 }],
    ['Menu.default', (m) => m.Menu.default(), 'plugin:menu|create_default', undefined],
  ];
  return commandTable(
    t,
    rows.map(([name, call, cmd, args]) => [name, (api) => call(api.menu, api), cmd, args]),
    { answer: (cmd) => (cmd === 'plugin:menu|items' ? [] : cmd === 'plugin:menu|create_default' ? [1, 'd'] : null) },
  );
});

test('a new menu sends its kind, its options without the action, and a channel for activations', async () => {
  const page = loadPage({ answer: () => [10, 'file'] });
  const { menu, image } = page.api;
  const activated = [];
  const options = {
    id: 'file',
    action: (id) => activated.push(id),
    items: [new menu.MenuItem(2, 'quit'), { text: 'Open', icon: new image.Image(4), items: [new menu.CheckMenuItem(3, 'c')] }],
  };
  const made = await menu.Submenu.new(options);
  assert.ok(made instanceof menu.Submenu);
  assert.deepEqual({ ...made }, { rid: 10, id: 'file', kind: 'Submenu' });

  const [{ cmd, args }] = page.sent();
  assert.equal(cmd, 'plugin:menu|new');
  assert.deepEqual(args, {
    kind: 'Submenu',
    options: { id: 'file', items: [[2, 'MenuItem'], { text: 'Open', icon: 4, items: [[3, 'Check']] }] },
    handler: args.handler,
  });
  assert.ok('action' in options, 'the page\'s own options are left as they were');
  page.deliver(Number(args.handler.split(':')[1]), { message: 'file', index: 0 });
  assert.deepEqual(activated, ['file']);
});

test('menu answers become objects of their kind', async () => {
  const page = loadPage({ answer: () => [[1, 'a', 'Submenu'], [2, 'b', 'Predefined'], [3, 'c', 'Check'], [4, 'd', 'Icon'], [5, 'e', 'MenuItem'], [6, 'f', 'Other']] });
  const { menu } = page.api;
  const items = await new menu.Menu(9, 'root').items();
  assert.deepEqual(items.map((item) => item.constructor.name), ['Submenu', 'PredefinedMenuItem', 'CheckMenuItem', 'IconMenuItem', 'MenuItem', 'MenuItem']);
  assert.deepEqual(items.map((item) => [item.rid, item.id, item.kind]), [[1, 'a', 'Submenu'], [2, 'b', 'Predefined'], [3, 'c', 'Check'], [4, 'd', 'Icon'], [5, 'e', 'MenuItem'], [6, 'f', 'MenuItem']]);
  assert.equal(await loadPage().api.menu.Menu.prototype.get.call(new menu.Menu(9, 'root'), 'x'), null);
  assert.equal(Object.keys(menu.NativeIcon).length, 56);
  assert.ok(Object.entries(menu.NativeIcon).every(([name, value]) => name === value));
});

test('tray icons send their commands with rid', (t) => {
  const rows = [
    ['setIcon', (tray, api) => tray.setIcon(new api.image.Image(4)), 'plugin:tray|set_icon', { rid: 7, icon: 4 }],
    ['setIcon with nothing', (tray) => tray.setIcon(null), 'plugin:tray|set_icon', { rid: 7, icon: null }],
    ['setMenu', (tray, api) => tray.setMenu(new api.menu.Menu(2, 'm')), 'plugin:tray|set_menu', { rid: 7, menu: [2, 'Menu'] }],
    ['setMenu with nothing', (tray) => tray.setMenu(null), 'plugin:tray|set_menu', { rid: 7, menu: null }],
    ['setTooltip', (tray) => tray.setTooltip('Kestrova'), 'plugin:tray|set_tooltip', { rid: 7, tooltip: 'Kestrova' }],
    ['setTitle', (tray) => tray.setTitle('K'), 'plugin:tray|set_title', { rid: 7, title: 'K' }],
    ['setVisible', (tray) => tray.setVisible(false), 'plugin:tray|set_visible', { rid: 7, visible: false }],
    ['setTempDirPath', (tray) => tray.setTempDirPath('/tmp/k'), 'plugin:tray|set_temp_dir_path', { rid: 7, path: '/tmp/k' }],
    ['setIconAsTemplate', (tray) => tray.setIconAsTemplate(true), 'plugin:tray|set_icon_as_template', { rid: 7, asTemplate: true }],
    ['setShowMenuOnLeftClick', (tray) => tray.setShowMenuOnLeftClick(false), 'plugin:tray|set_show_menu_on_left_click', { rid: 7, onLeft: false }],
    ['setMenuOnLeftClick', (tray) => tray.setMenuOnLeftClick(false), 'plugin:tray|set_show_menu_on_left_click', { rid: 7, onLeft: false }],
    ['getById', (tray, api) => api.tray.TrayIcon.getById('t'), 'plugin:tray|get_by_id', { id: 't' }],
    ['removeById', (tray, api) => api.tray.TrayIcon.removeById('t'), 'plugin:tray|remove_by_id', { id: 't' }],
  ];
  return commandTable(t, rows.map(([name, call, cmd, args]) => [name, (api) => call(new api.tray.TrayIcon(7, 't'), api), cmd, args]));
});

test('a new tray icon sends its options and hands events to the action in physical units', async () => {
  const page = loadPage({ answer: () => [7, 'tray'] });
  const { tray, menu, dpi } = page.api;
  const events = [];
  const icon = await tray.TrayIcon.new({ id: 'tray', menu: new menu.Menu(2, 'm'), icon: 'icons/tray.png', action: (event) => events.push(event) });
  assert.deepEqual({ ...icon }, { rid: 7, id: 'tray' });
  const [{ cmd, args }] = page.sent();
  assert.equal(cmd, 'plugin:tray|new');
  assert.deepEqual(args, { options: { id: 'tray', menu: [2, 'Menu'], icon: 'icons/tray.png' }, handler: args.handler });

  page.deliver(Number(args.handler.split(':')[1]), {
    index: 0,
    message: { type: 'Click', position: { x: 1, y: 2 }, rect: { position: { Physical: { x: 3, y: 4 } }, size: { Physical: { width: 5, height: 6 } } } },
  });
  const [event] = events;
  assert.equal(event.type, 'Click');
  assert.ok(event.position instanceof dpi.PhysicalPosition && event.rect.position instanceof dpi.PhysicalPosition);
  assert.ok(event.rect.size instanceof dpi.PhysicalSize);
  assert.deepEqual(wire(event), { type: 'Click', position: { x: 1, y: 2 }, rect: { position: { x: 3, y: 4 }, size: { width: 5, height: 6 } } });
});

test('getById answers a tray icon or null', async () => {
  const found = await loadPage({ answer: () => 7 }).api.tray.TrayIcon.getById('tray');
  assert.deepEqual({ ...found }, { rid: 7, id: 'tray' });
  assert.equal(await loadPage().api.tray.TrayIcon.getById('gone'), null);
});

test('mocks replace the bridge without sending commands, and clearMocks puts it back', async () => {
  const page = loadPage();
  const { core, mocks, window: windowMember } = page.api;
  const mocked = [];
  mocks.mockIPC((cmd, args) => {
    mocked.push([cmd, args]);
    return cmd === 'plugin:window|get_all_windows' ? ['main'] : 'mocked';
  });
  mocks.mockWindows('child');
  mocks.mockConvertFileSrc();

  assert.equal(await core.invoke('greet', { name: 'Ann' }), 'mocked');
  assert.equal(windowMember.getCurrentWindow().label, 'child');
  assert.equal(core.convertFileSrc('/a b'), 'asset://localhost/%2Fa%20b');
  const heard = [];
  const channel = new core.Channel((message) => heard.push(message));
  page.internals.runCallback(channel.id, { message: 'hi', index: 0 });
  assert.deepEqual(heard, ['hi']);
  assert.equal(wire(mocked[0][1]).name, 'Ann');
  assert.deepEqual(page.calls, []);

  mocks.clearMocks();
  assert.equal(windowMember.getCurrentWindow().label, 'main');
  assert.equal(core.convertFileSrc('/a'), 'bridge:asset:/a');
  assert.equal('runCallback' in page.internals, false);
  await core.invoke('greet', { name: 'Bo' });
  assert.deepEqual(page.sent(), [{ cmd: 'greet', args: { name: 'Bo' } }]);
});
