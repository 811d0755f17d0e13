'use strict';
// Handles of windows and web views: their commands, creation, lookups and event helpers.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, wire, settle, commandTable } = require('./fake_bridge');

const handle = (api) => new api.window.Window('child', { skip: true });

// Methods that send {label}.
const WINDOW_QUERIES = [
  ['scaleFactor', 'scale_factor'], ['isFullscreen', 'is_fullscreen'], ['isMinimized', 'is_minimized'],
  ['isMaximized', 'is_maximized'], ['isFocused', 'is_focused'], ['isDecorated', 'is_decorated'],
  ['isResizable', 'is_resizable'], ['isMaximizable', 'is_maximizable'], ['isMinimizable', 'is_minimizable'],
  ['isClosable', 'is_closable'], ['isVisible', 'is_visible'], ['title', 'title'], ['theme', 'theme'],
  ['isAlwaysOnTop', 'is_always_on_top'], ['isEnabled', 'is_enabled'], ['center', 'center'],
  ['maximize', 'maximize'], ['unmaximize', 'unmaximize'], ['toggleMaximize', 'toggle_maximize'],
  ['minimize', 'minimize'], ['unminimize', 'unminimize'], ['show', 'show'], ['hide', 'hide'], ['close', 'close'],
  ['destroy', 'destroy'], ['setFocus', 'set_focus'], ['startDragging', 'start_dragging'],
];
// Methods that send {label, value} with the value as given.
const WINDOW_SETTERS = [
  ['setResizable', 'set_resizable', false], ['setEnabled', 'set_enabled', true],
  ['setMaximizable', 'set_maximizable', false], ['setMinimizable', 'set_minimizable', false],
  ['setClosable', 'set_closable', false], ['setTitle', 'set_title', 'Kestrova'],
  ['setDecorations', 'set_decorations', false], ['setShadow', 'set_shadow', true],
  ['setEffects', 'set_effects', { effects: ['mica'] }], ['setAlwaysOnTop', 'set_always_on_top', true],
  ['setAlwaysOnBottom', 'set_always_on_bottom', true], ['setContentProtected', 'set_content_protected', true],
  ['setFullscreen', 'set_fullscreen', true], ['setSimpleFullscreen', 'set_simple_fullscreen', true],
  ['setFocusable', 'set_focusable', false], ['setSkipTaskbar', 'set_skip_taskbar', true],
  ['setCursorGrab', 'set_cursor_grab', true], ['setCursorVisible', 'set_cursor_visible', false],
  ['setCursorIcon', 'set_cursor_icon', 'hand'], ['setIgnoreCursorEvents', 'set_ignore_cursor_events', true],
  ['startResizeDragging', 'start_resize_dragging', 'East'], ['setBadgeCount', 'set_badge_count', 3],
  ['setBadgeLabel', 'set_badge_label', 'new'], ['setProgressBar', 'set_progress_bar', { status: 'normal', progress: 50 }],
  ['setVisibleOnAllWorkspaces', 'set_visible_on_all_workspaces', true],
  ['setTitleBarStyle', 'set_title_bar_style', 'overlay'], ['setTheme', 'set_theme', 'dark'],
];

test('Window sends its commands', (t) => {
  const label = 'child';
  const rows = [
    ...WINDOW_QUERIES.map(([name, cmd]) => [name, (api) => handle(api)[name](), `plugin:window|${cmd}`, { label }]),
    ...WINDOW_SETTERS.map(([name, cmd, value]) => [name, (api) => handle(api)[name](value), `plugin:window|${cmd}`, { label, value }]),
    ['innerPosition', (api) => handle(api).innerPosition(), 'plugin:window|inner_position', { label }],
    ['outerPosition', (api) => handle(api).outerPosition(), 'plugin:window|outer_position', { label }],
    ['innerSize', (api) => handle(api).innerSize(), 'plugin:window|inner_size', { label }],
    ['outerSize', (api) => handle(api).outerSize(), 'plugin:window|outer_size', { label }],
    ['requestUserAttention critical', (api) => handle(api).requestUserAttention(api.window.UserAttentionType.Critical), 'plugin:window|request_user_attention', { label, value: { type: 'Critical' } }],
    ['requestUserAttention informational', (api) => handle(api).requestUserAttention(api.window.UserAttentionType.Informational), 'plugin:window|request_user_attention', { label, value: { type: 'Informational' } }],
    ['requestUserAttention none', (api) => handle(api).requestUserAttention(), 'plugin:window|request_user_attention', { label, value: null }],
    ['clearEffects', (api) => handle(api).clearEffects(), 'plugin:window|set_effects', { label, value: null }],
    ['setSize of a plain size', (api) => handle(api).setSize(new api.dpi.LogicalSize(630, 420)), 'plugin:window|set_size', { label, value: { Logical: { width: 630, height: 420 } } }],
    ['setSize of a Size', (api) => handle(api).setSize(new api.dpi.Size(new api.dpi.PhysicalSize(1, 2))), 'plugin:window|set_size', { label, value: { Physical: { width: 1, height: 2 } } }],
    ['setMinSize', (api) => handle(api).setMinSize(new api.dpi.LogicalSize(1, 2)), 'plugin:window|set_min_size', { label, value: { Logical: { width: 1, height: 2 } } }],
    ['setMinSize none', (api) => handle(api).setMinSize(), 'plugin:window|set_min_size', { label, value: null }],
    ['setMaxSize none', (api) => handle(api).setMaxSize(null), 'plugin:window|set_max_size', { label, value: null }],
    ['setSizeConstraints', (api) => handle(api).setSizeConstraints({ minWidth: 100, maxHeight: 900 }), 'plugin:window|set_size_constraints', { label, value: { minWidth: { Logical: 100 }, minHeight: null, maxWidth: null, maxHeight: { Logical: 900 } } }],
    ['setPosition', (api) => handle(api).setPosition(new api.dpi.PhysicalPosition(5, 6)), 'plugin:window|set_position', { label, value: { Physical: { x: 5, y: 6 } } }],
    ['setCursorPosition', (api) => handle(api).setCursorPosition(new api.dpi.LogicalPosition(1, 2)), 'plugin:window|set_cursor_position', { label, value: { Logical: { x: 1, y: 2 } } }],
    ['setIcon of an Image', (api) => handle(api).setIcon(new api.image.Image(4)), 'plugin:window|set_icon', { label, value: 4 }],
    ['setIcon of a path', (api) => handle(api).setIcon('icons/32x32.png'), 'plugin:window|set_icon', { label, value: 'icons/32x32.png' }],
    ['setOverlayIcon', (api) => handle(api).setOverlayIcon(new api.image.Image(4)), 'plugin:window|set_overlay_icon', { label, value: 4 }],
    ['setOverlayIcon none', (api) => handle(api).setOverlayIcon(), 'plugin:window|set_overlay_icon', { label }],
    ['setBackgroundColor, without the label', (api) => handle(api).setBackgroundColor([0, 0, 0, 255]), 'plugin:window|set_background_color', { color: [0, 0, 0, 255] }],
  ];
  assert.equal(new Set(rows.map(([name]) => name.split(' ')[0])).size, 69);
  return commandTable(t, rows, { answer: () => ({ x: 1, y: 2, width: 3, height: 4 }) });
});

test('geometry answers become physical objects', async () => {
  const page = loadPage({ answer: () => ({ x: 1, y: 2, width: 3, height: 4 }) });
  const { api } = page;
  const win = handle(api);
  assert.ok((await win.innerPosition()) instanceof api.dpi.PhysicalPosition);
  assert.ok((await win.outerSize()) instanceof api.dpi.PhysicalSize);
  assert.deepEqual(wire(await win.innerSize()), { width: 3, height: 4 });
  assert.deepEqual(wire(await api.window.cursorPosition()), { x: 1, y: 2 });
});

test('making a Window asks for it and reports the outcome to the object\'s own listeners only', async (t) => {
  await t.test('created', async () => {
    const page = loadPage();
    const { Window } = page.api.window;
    const win = new Window('child-window-1', { title: 'Child', parent: Window.getCurrent() });
    const heard = [];
    await win.listen('veyra://created', (event) => heard.push(event));
    await win.once('veyra://error', (event) => heard.push(event));
    assert.deepEqual(page.sent(), [
      { cmd: 'plugin:window|create', args: { options: { title: 'Child', parent: 'main', label: 'child-window-1' } } },
    ]);
    await settle();
    assert.deepEqual(heard.map(wire), [{ event: 'veyra://created', id: -1, payload: undefined }]);
    assert.equal(page.calls.length, 1, 'listening for the creation events sends nothing');
  });

  await t.test('refused', async () => {
    const page = loadPage({ answer: () => { throw 'window label already exists'; } });
    const win = new page.api.window.Window('main', { parent: 'splash' });
    const errors = [];
    await win.once('veyra://error', (event) => errors.push(event.payload));
    await win.once('veyra://created', () => errors.push('created'));
    await settle();
    assert.deepEqual(errors, ['window label already exists']);
    assert.equal(page.calls[0].args.options.parent, 'splash');
  });
});

test('a Window\'s other events go through event with its own target; local ones stay on the object', async () => {
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? 3 : null) });
  const win = handle(page.api);
  await win.listen('app:x', () => {});
  await win.emit('app:x', 1);
  await win.emitTo('main', 'app:x', 2);
  const heard = [];
  const stop = await win.listen('veyra://created', (event) => heard.push(event.payload));
  await win.emit('veyra://created', 'a');
  await win.emitTo('main', 'veyra://created', 'b');
  await stop();
  await win.emit('veyra://created', 'c');
  assert.deepEqual(heard, ['a', 'b']);
  assert.deepEqual(page.sent().map(({ cmd, args }) => [cmd, args.target]), [
    ['plugin:event|listen', { kind: 'Window', label: 'child' }],
    ['plugin:event|emit', undefined],
    ['plugin:event|emit_to', { kind: 'AnyLabel', label: 'main' }],
  ]);
});

test('window lookups make handles without creating anything', async () => {
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:window|get_all_windows' ? ['main', 'splash'] : null) });
  const { Window, getAllWindows, getCurrentWindow } = page.api.window;
  assert.equal(getCurrentWindow().label, 'main');
  assert.deepEqual((await getAllWindows()).map((w) => w.label), ['main', 'splash']);
  assert.equal((await Window.getByLabel('splash')).label, 'splash');
  assert.equal(await Window.getByLabel('child'), null);
  assert.deepEqual(page.sent().map(({ cmd }) => cmd), Array(3).fill('plugin:window|get_all_windows'));
});

test('getFocusedWindow stops at the first window that has the focus', async (t) => {
  for (const [name, focused, asked, found] of [
    ['the second of three', 'splash', ['main', 'splash'], 'splash'],
    ['none', undefined, ['main', 'splash', 'child'], null],
  ]) {
    await t.test(name, async () => {
      const page = loadPage({
        answer: (cmd, args) => (cmd === 'plugin:window|get_all_windows' ? ['main', 'splash', 'child'] : args.label === focused),
      });
      const win = await page.api.window.Window.getFocusedWindow();
      assert.equal(win && win.label, found);
      assert.deepEqual(page.sent().slice(1), asked.map((label) => ({ cmd: 'plugin:window|is_focused', args: { label } })));
    });
  }
});

// Starts a page whose event listens answer ids 1, 2, ... and returns the handler ids by event name.
function listeningPage() {
  let nextEventId = 1;
  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:event|listen' ? nextEventId++ : null) });
  page.handlerOf = (event) => page.calls.find((call) => call.cmd === 'plugin:event|listen' && call.args.event === event).args.handler;
  return page;
}

test('onCloseRequested destroys the window after the handler, unless it prevented that', async (t) => {
  for (const [name, prevent, after] of [
    ['not prevented', false, ['handler done', 'invoke plugin:window|destroy']],
    ['prevented', true, ['handler done']],
  ]) {
    await t.test(name, async () => {
      const page = listeningPage();
      let closeEvent;
      await handle(page.api).onCloseRequested(async (event) => {
        closeEvent = event;
        if (prevent) event.preventDefault();
        await settle();
        page.trace.push('handler done');
      });
      page.trace.length = 0;
      await page.deliver(page.handlerOf('veyra://close-requested'), { event: 'veyra://close-requested', id: 1, payload: null });
      assert.deepEqual(page.trace, after);
      assert.deepEqual({ event: closeEvent.event, id: closeEvent.id, prevented: closeEvent.isPreventDefault() }, { event: 'veyra://close-requested', id: 1, prevented: prevent });
      if (!prevent) assert.deepEqual(page.sent().at(-1).args, { label: 'child' });
    });
  }
});

test('window event helpers pass payloads on in the page\'s own forms', async () => {
  const page = listeningPage();
  const { api } = page;
  const win = handle(api);
  const heard = [];
  const record = (event) => heard.push([event.event, event.payload]);
  await win.onResized(record);
  await win.onMoved(record);
  await win.onFocusChanged(record);
  await win.onScaleChanged(record);
  await win.onThemeChanged(record);
  const stopDragDrop = await win.onDragDropEvent(record);

  const deliveries = [
    ['veyra://resize', { width: 3, height: 4 }],
    ['veyra://move', { x: 1, y: 2 }],
    ['veyra://focus', null],
    ['veyra://blur', null],
    ['veyra://scale-change', { scaleFactor: 2, size: { width: 3, height: 4 } }],
    ['veyra://theme-changed', 'dark'],
    ['veyra://drag-enter', { paths: ['/a'], position: { x: 1, y: 2 } }],
    ['veyra://drag-over', { position: { x: 3, y: 4 } }],
    ['veyra://drag-drop', { paths: ['/a'], position: { x: 5, y: 6 } }],
    ['veyra://drag-leave', null],
  ];
  for (const [event, payload] of deliveries) page.deliver(page.handlerOf(event), { event, id: 1, payload });

  assert.ok(heard[0][1] instanceof api.dpi.PhysicalSize && heard[1][1] instanceof api.dpi.PhysicalPosition);
  assert.ok(heard[6][1].position instanceof api.dpi.PhysicalPosition);
  assert.deepEqual(heard.map(([event, payload]) => [event, wire(payload)]), [
    ['veyra://resize', { width: 3, height: 4 }],
    ['veyra://move', { x: 1, y: 2 }],
    ['veyra://focus', true],
    ['veyra://blur', false],
    ['veyra://scale-change', { scaleFactor: 2, size: { width: 3, height: 4 } }],
    ['veyra://theme-changed', 'dark'],
    ['veyra://drag-enter', { type: 'enter', paths: ['/a'], position: { x: 1, y: 2 } }],
    ['veyra://drag-over', { type: 'over', position: { x: 3, y: 4 } }],
    ['veyra://drag-drop', { type: 'drop', paths: ['/a'], position: { x: 5, y: 6 } }],
    ['veyra://drag-leave', { type: 'leave' }],
  ]);
  assert.ok(page.calls.every((call) => wire(call.args.target).kind === 'Window'));

  const before = page.calls.length;
  await stopDragDrop();
  assert.deepEqual(page.calls.slice(before).map((call) => call.args.event), ['veyra://drag-enter', 'veyra://drag-over', 'veyra://drag-drop', 'veyra://drag-leave']);
});

test('monitor answers become monitors in physical units, or null', async (t) => {
  const monitor = { name: 'Built-in', scaleFactor: 2, position: { x: 0, y: 0 }, size: { width: 10, height: 20 }, workArea: { position: { x: 0, y: 1 }, size: { width: 10, height: 19 } } };
  await commandTable(t, [
    ['availableMonitors', (api) => api.window.availableMonitors(), 'plugin:window|available_monitors', undefined],
    ['currentMonitor', (api) => api.window.currentMonitor(), 'plugin:window|current_monitor', undefined],
    ['primaryMonitor', (api) => api.window.primaryMonitor(), 'plugin:window|primary_monitor', undefined],
    ['monitorFromPoint', (api) => api.window.monitorFromPoint(5, 6), 'plugin:window|monitor_from_point', { x: 5, y: 6 }],
    ['cursorPosition', (api) => api.window.cursorPosition(), 'plugin:window|cursor_position', undefined],
  ], { answer: (cmd) => (cmd === 'plugin:window|available_monitors' ? [monitor] : monitor) });

  const { api } = loadPage({ answer: (cmd) => (cmd === 'plugin:window|available_monitors' ? [monitor] : null) });
  const [made] = await api.window.availableMonitors();
  assert.ok(made.workArea.size instanceof api.dpi.PhysicalSize && made.position instanceof api.dpi.PhysicalPosition);
  assert.deepEqual(wire(made), monitor);
  assert.equal(await api.window.currentMonitor(), null);
});

test('the window name lists', () => {
  const { window: member } = loadPage().api;
  assert.equal(Object.keys(member.Effect).length, 25);
  assert.equal(member.Effect.HudWindow, 'hudWindow');
  assert.equal(member.Effect.FullScreenUI, 'fullScreenUI');
  assert.deepEqual({ ...member.UserAttentionType }, { Critical: 1, Informational: 2 });
  assert.equal(member.ProgressBarStatus.Indeterminate, 'indeterminate');
  assert.equal(member.EffectState.FollowsWindowActiveState, 'followsWindowActiveState');
});

const webview = (api) => new api.webview.Webview(handle(api), 'preview', { skip: true });

test('Webview sends its commands', (t) =>
  commandTable(t, [
    ['position', (api) => webview(api).position(), 'plugin:webview|webview_position', { label: 'preview' }],
    ['size', (api) => webview(api).size(), 'plugin:webview|webview_size', { label: 'preview' }],
    ['close', (api) => webview(api).close(), 'plugin:webview|webview_close', { label: 'preview' }],
    ['hide', (api) => webview(api).hide(), 'plugin:webview|webview_hide', { label: 'preview' }],
    ['show', (api) => webview(api).show(), 'plugin:webview|webview_show', { label: 'preview' }],
    ['setFocus', (api) => webview(api).setFocus(), 'plugin:webview|set_webview_focus', { label: 'preview' }],
    ['setSize', (api) => webview(api).setSize(new api.dpi.LogicalSize(1, 2)), 'plugin:webview|set_webview_size', { label: 'preview', value: { Logical: { width: 1, height: 2 } } }],
    ['setPosition', (api) => webview(api).setPosition(new api.dpi.LogicalPosition(1, 2)), 'plugin:webview|set_webview_position', { label: 'preview', value: { Logical: { x: 1, y: 2 } } }],
    ['setAutoResize', (api) => webview(api).setAutoResize(true), 'plugin:webview|set_webview_auto_resize', { label: 'preview', value: true }],
    ['setZoom', (api) => webview(api).setZoom(1.5), 'plugin:webview|set_webview_zoom', { label: 'preview', value: 1.5 }],
    ['reparent to a window', (api) => webview(api).reparent(handle(api)), 'plugin:webview|reparent', { label: 'preview', window: 'child' }],
    ['reparent to a label', (api) => webview(api).reparent('main'), 'plugin:webview|reparent', { label: 'preview', window: 'main' }],
    ['clearAllBrowsingData, with no argument object', (api) => webview(api).clearAllBrowsingData(), 'plugin:webview|clear_all_browsing_data', undefined],
    ['setBackgroundColor, without the label', (api) => webview(api).setBackgroundColor('#fff'), 'plugin:webview|set_webview_background_color', { color: '#fff' }],
    ['a new Webview', (api) => new api.webview.Webview(handle(api), 'preview', { url: 'about:blank' }), 'plugin:webview|create_webview', { windowLabel: 'child', options: { url: 'about:blank', label: 'preview' } }],
  ], { answer: () => ({ x: 0, y: 0 }) }));

test('webview lookups and events', async () => {
  const page = loadPage({
    answer: (cmd) => (cmd === 'plugin:webview|get_all_webviews' ? [{ windowLabel: 'main', label: 'main' }, { windowLabel: 'main', label: 'side' }] : 1),
  });
  const { Webview, getCurrentWebview, getAllWebviews } = page.api.webview;
  const current = getCurrentWebview();
  assert.deepEqual([current.window.label, current.label], ['main', 'main']);
  const all = await getAllWebviews();
  assert.deepEqual(all.map((w) => [w.window.label, w.label]), [['main', 'main'], ['main', 'side']]);
  assert.ok(all[0].window instanceof page.api.window.Window);
  assert.equal((await Webview.getByLabel('side')).label, 'side');
  await current.listen('app:x', () => {});
  assert.deepEqual(page.sent().map(({ cmd }) => cmd), ['plugin:webview|get_all_webviews', 'plugin:webview|get_all_webviews', 'plugin:event|listen']);
  assert.deepEqual(page.sent()[2].args.target, { kind: 'Webview', label: 'main' });
});

test('WebviewWindow: its creation, its events, and the web-view methods that Window lacks', async (t) => {
  const webviewWindow = (api) => new api.webviewWindow.WebviewWindow('child', { skip: true });
  await commandTable(t, [
    ['a new WebviewWindow', (api) => new api.webviewWindow.WebviewWindow('child-window-2', { url: 'https://x', parent: 'main' }), 'plugin:webview|create_webview_window', { options: { url: 'https://x', parent: 'main', label: 'child-window-2' } }],
    ['a window method', (api) => webviewWindow(api).setTitle('T'), 'plugin:window|set_title', { label: 'child', value: 'T' }],
    ['position', (api) => webviewWindow(api).position(), 'plugin:webview|webview_position', { label: 'child' }],
    ['size', (api) => webviewWindow(api).size(), 'plugin:webview|webview_size', { label: 'child' }],
    ['setAutoResize', (api) => webviewWindow(api).setAutoResize(false), 'plugin:webview|set_webview_auto_resize', { label: 'child', value: false }],
    ['setZoom', (api) => webviewWindow(api).setZoom(2), 'plugin:webview|set_webview_zoom', { label: 'child', value: 2 }],
    ['reparent', (api) => webviewWindow(api).reparent('main'), 'plugin:webview|reparent', { label: 'child', window: 'main' }],
    ['clearAllBrowsingData', (api) => webviewWindow(api).clearAllBrowsingData(), 'plugin:webview|clear_all_browsing_data', undefined],
    ['hide is the window\'s', (api) => webviewWindow(api).hide(), 'plugin:window|hide', { label: 'child' }],
    ['listen with its own target', (api) => webviewWindow(api).listen('app:x', () => {}), 'plugin:event|listen', { event: 'app:x', target: { kind: 'WebviewWindow', label: 'child' }, handler: 1 }],
  ], { answer: () => ({ x: 0, y: 0 }) });

  const page = loadPage({ answer: (cmd) => (cmd === 'plugin:window|get_all_windows' ? ['main'] : null) });
  const { WebviewWindow, getAllWebviewWindows, getCurrentWebviewWindow } = page.api.webviewWindow;
  assert.ok(getCurrentWebviewWindow() instanceof WebviewWindow);
  const [first] = await getAllWebviewWindows();
  assert.ok(first instanceof WebviewWindow && first.label === 'main');
});

test('setBackgroundColor of a WebviewWindow colours the window, then its web view', async (t) => {
  await t.test('both succeed', async () => {
    const page = loadPage();
    await new page.api.webviewWindow.WebviewWindow('main', { skip: true }).setBackgroundColor([1, 2, 3]);
    assert.deepEqual(page.sent(), [
      { cmd: 'plugin:window|set_background_color', args: { color: [1, 2, 3] } },
      { cmd: 'plugin:webview|set_webview_background_color', args: { color: [1, 2, 3] } },
    ]);
  });
  await t.test('the window refuses', async () => {
    const page = loadPage({ answer: () => { throw 'not allowed'; } });
    await assert.rejects(new page.api.webviewWindow.WebviewWindow('main', { skip: true }).setBackgroundColor([1, 2, 3]), (e) => e === 'not allowed');
    assert.deepEqual(page.sent().map(({ cmd }) => cmd), ['plugin:window|set_background_color']);
  });
});
