// The shell's own page API: builds window.__VEYRA__ over the page bridge window.__VEYRA_INTERNALS__.
// Runs at document start in every page, before the service scripts that add their own members.
// Every member that reaches native code sends one command through the bridge and returns its promise;
// whether the page may run it is decided natively when the command arrives.
var __VEYRA_IIFE__ = (() => {
  'use strict';

  // The bridge is read at each call, not captured: `mocks` swaps its members at run time.
  const bridge = () => window.__VEYRA_INTERNALS__;

  // Sends a command; `args` left undefined lets the bridge send its empty default.
  async function invoke(cmd, args, options) {
    return bridge().invoke(cmd, args, options);
  }

  const snakeCase = (name) => name.replace(/[A-Z]/g, (letter) => '_' + letter.toLowerCase());
  const labelOf = (windowOrLabel) => (typeof windowOrLabel === 'string' ? windowOrLabel : windowOrLabel.label);
  const optionalLabel = (windowOrLabel) => (windowOrLabel == null ? null : labelOf(windowOrLabel));

  // ---------------------------------------------------------------------------------------------
  // Shared page-side objects

  // Objects that carry a method under this key are sent as what it returns.
  const SERIALIZE_TO_IPC_FN = '__VEYRA_TO_IPC_KEY__';

  // Delivery state of each channel, kept off the object so a page sees only `id` and `onmessage`.
  const channelStates = new WeakMap();

  // A stream of messages from native code to one page handler. Native code may deliver items out of
  // order, so each carries its index and the end item carries the index after the last message.
  class Channel {
    constructor(onmessage) {
      const state = { onmessage: onmessage || (() => {}), nextIndex: 0, held: new Map(), endIndex: undefined };
      channelStates.set(this, state);
      this.id = bridge().transformCallback((item) => deliverToChannel(this, state, item));
    }

    get onmessage() {
      return channelStates.get(this).onmessage;
    }

    set onmessage(handler) {
      channelStates.get(this).onmessage = handler;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // Passes messages on in index order, holding early ones; the callback is given up only once the
  // end item and every message before it have arrived, so no late message is lost.
  function deliverToChannel(channel, state, item) {
    if (item.end) {
      if (item.index === state.nextIndex) bridge().unregisterCallback(channel.id);
      else state.endIndex = item.index;
      return;
    }
    if (item.index !== state.nextIndex) {
      state.held.set(item.index, item.message);
      return;
    }
    state.onmessage(item.message);
    state.nextIndex += 1;
    while (state.held.has(state.nextIndex)) {
      const message = state.held.get(state.nextIndex);
      state.held.delete(state.nextIndex);
      state.onmessage(message);
      state.nextIndex += 1;
    }
    if (state.nextIndex === state.endIndex) bridge().unregisterCallback(channel.id);
  }

  // A native object that the page holds by its resource id.
  class Resource {
    constructor(rid) {
      this.rid = rid;
    }

    async close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, { event: this.event, channelId: this.channelId });
    }
  }

  // Services of an older naming take "registerListener"; they are asked only when the current name fails.
  async function addPluginListener(plugin, event, handler) {
    const channel = new Channel(handler);
    try {
      await invoke(`plugin:${plugin}|register_listener`, { event, handler: channel });
    } catch {
      await invoke(`plugin:${plugin}|registerListener`, { event, handler: channel });
    }
    return new PluginListener(plugin, event, channel.id);
  }

  // ---------------------------------------------------------------------------------------------
  // dpi: sizes and positions, logical (scaled) or physical (device pixels)

  // Reads the two numbers of (a, b), ({first, second}) or the wrapped form ({Logical: {...}}).
  function readPair(args, kind, first, second) {
    if (args.length !== 1) return [args[0], args[1]];
    const plain = args[0][kind] || args[0];
    return [plain[first], plain[second]];
  }

  class LogicalSize {
    constructor(...args) {
      this.type = 'Logical';
      [this.width, this.height] = readPair(args, 'Logical', 'width', 'height');
    }

    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { width: this.width, height: this.height };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PhysicalSize {
    constructor(...args) {
      this.type = 'Physical';
      [this.width, this.height] = readPair(args, 'Physical', 'width', 'height');
    }

    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { width: this.width, height: this.height };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class LogicalPosition {
    constructor(...args) {
      this.type = 'Logical';
      [this.x, this.y] = readPair(args, 'Logical', 'x', 'y');
    }

    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { x: this.x, y: this.y };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PhysicalPosition {
    constructor(...args) {
      this.type = 'Physical';
      [this.x, this.y] = readPair(args, 'Physical', 'x', 'y');
    }

    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { x: this.x, y: this.y };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // Either kind of size, sent keyed by its kind so native code knows how to read the numbers.
  class Size {
    constructor(size) {
      this.size = size;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { [this.size.type]: { width: this.size.width, height: this.size.height } };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class Position {
    constructor(position) {
      this.position = position;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { [this.position.type]: { x: this.position.x, y: this.position.y } };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  const asSize = (size) => (size instanceof Size ? size : new Size(size));
  const asPosition = (position) => (position instanceof Position ? position : new Position(position));

  // ---------------------------------------------------------------------------------------------
  // image

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba, width, height }));
    }

    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes }));
    }

    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }

    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }

    async size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  // Image arguments: a path text, an Image (sent as its resource id), raw bytes, or nothing.
  function transformImage(image) {
    if (image == null) return null;
    if (image instanceof Image) return image.rid;
    return image;
  }

  // ---------------------------------------------------------------------------------------------
  // event

  const VeyraEvent = Object.freeze({
    WINDOW_RESIZED: 'veyra://resize',
    WINDOW_MOVED: 'veyra://move',
    WINDOW_CLOSE_REQUESTED: 'veyra://close-requested',
    WINDOW_DESTROYED: 'veyra://destroyed',
    WINDOW_FOCUS: 'veyra://focus',
    WINDOW_BLUR: 'veyra://blur',
    WINDOW_SCALE_FACTOR_CHANGED: 'veyra://scale-change',
    WINDOW_THEME_CHANGED: 'veyra://theme-changed',
    WINDOW_CREATED: 'veyra://window-created',
    WEBVIEW_CREATED: 'veyra://webview-created',
    DRAG_ENTER: 'veyra://drag-enter',
    DRAG_OVER: 'veyra://drag-over',
    DRAG_DROP: 'veyra://drag-drop',
    DRAG_LEAVE: 'veyra://drag-leave',
  });

  const eventTarget = (target) => {
    if (target == null) return { kind: 'Any' };
    return typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;
  };

  // Handler callback ids by event and event id, for the stand-in of the event service's page side.
  const listenerCallbacks = new Map();
  const listenerKey = (event, eventId) => `${eventId}\u0000${event}`;

  // The event service's page script keeps the page-side listener registry. Where it is not injected,
  // this stand-in frees the handler's callback so that stopped listeners do not pile up in the bridge.
  if (!window.__VEYRA_EVENT_PLUGIN_INTERNALS__) {
    window.__VEYRA_EVENT_PLUGIN_INTERNALS__ = {
      unregisterListener(event, eventId) {
        const callbackId = listenerCallbacks.get(listenerKey(event, eventId));
        if (callbackId !== undefined) bridge().unregisterCallback(callbackId);
      },
    };
  }

  async function listen(event, handler, options) {
    const callbackId = bridge().transformCallback(handler);
    const target = eventTarget(options && options.target);
    const eventId = await invoke('plugin:event|listen', { event, target, handler: callbackId });
    listenerCallbacks.set(listenerKey(event, eventId), callbackId);
    return () => unlisten(event, eventId);
  }

  function unlisten(event, eventId) {
    window.__VEYRA_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, eventId);
    listenerCallbacks.delete(listenerKey(event, eventId));
    return invoke('plugin:event|unlisten', { event, eventId });
  }

  // Stops listening before the handler runs, so a handler that waits cannot see a second event.
  function once(event, handler, options) {
    return listen(
      event,
      (delivered) => {
        unlisten(event, delivered.id);
        handler(delivered);
      },
      options,
    );
  }

  async function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload });
  }

  async function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: eventTarget(target), event, payload });
  }

  // ---------------------------------------------------------------------------------------------
  // app

  const BundleType = Object.freeze({
    Nsis: 'nsis',
    Msi: 'msi',
    Deb: 'deb',
    Rpm: 'rpm',
    AppImage: 'appimage',
    App: 'app',
  });

  const app = {
    getName: () => invoke('plugin:app|name'),
    getVersion: () => invoke('plugin:app|version'),
    getVeyraVersion: () => invoke('plugin:app|veyra_version'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    defaultWindowIcon: async () => {
      const rid = await invoke('plugin:app|default_window_icon');
      return rid == null ? null : new Image(rid);
    },
    show: () => invoke('plugin:app|app_show'),
    hide: () => invoke('plugin:app|app_hide'),
    setTheme: (theme) => invoke('plugin:app|set_app_theme', { theme }),
    setDockVisibility: (visible) => invoke('plugin:app|set_dock_visibility', { visible }),
    fetchDataStoreIdentifiers: () => invoke('plugin:app|fetch_data_store_identifiers'),
    removeDataStore: (uuid) => invoke('plugin:app|remove_data_store', { uuid }),
    onBackButtonPress: (handler) => addPluginListener('app', 'back-button', handler),
    BundleType,
  };

  // ---------------------------------------------------------------------------------------------
  // menu

  class MenuItemBase extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
      this.kind = MENU_KINDS.get(new.target);
    }

    // The item's activations reach options.action through a channel; the action itself is not sent.
    static async new(options) {
      const handler = new Channel();
      let sent;
      if (options) {
        const { action, ...rest } = options;
        if (action) handler.onmessage = action;
        sent = menuItemOptions(rest);
      }
      const [rid, id] = await invoke('plugin:menu|new', { kind: MENU_KINDS.get(this), options: sent, handler });
      return new this(rid, id);
    }
  }

  class Menu extends MenuItemBase {
    static async default() {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id);
    }
  }
  class Submenu extends MenuItemBase {}
  class MenuItem extends MenuItemBase {}
  class CheckMenuItem extends MenuItemBase {}
  class IconMenuItem extends MenuItemBase {}
  class PredefinedMenuItem extends MenuItemBase {}

  // The kind texts by which native code names the menu classes.
  const MENU_KINDS = new Map([
    [Menu, 'Menu'],
    [Submenu, 'Submenu'],
    [MenuItem, 'MenuItem'],
    [CheckMenuItem, 'Check'],
    [IconMenuItem, 'Icon'],
    [PredefinedMenuItem, 'Predefined'],
  ]);

  // Answers name items as [rid, id, kind].
  function itemFromKind([rid, id, kind]) {
    const classes = { Submenu, Predefined: PredefinedMenuItem, Check: CheckMenuItem, Icon: IconMenuItem };
    return new (classes[kind] || MenuItem)(rid, id);
  }

  const optionalItem = (answer) => (answer == null ? null : itemFromKind(answer));

  // Existing items go as [rid, kind]; items still to be made go as their own options.
  const menuItemArgument = (item) => (item instanceof MenuItemBase ? [item.rid, item.kind] : menuItemOptions(item));

  function menuItemOptions(options) {
    const sent = { ...options };
    if ('icon' in sent) sent.icon = transformImage(sent.icon);
    if (Array.isArray(sent.items)) sent.items = sent.items.map(menuItemArgument);
    return sent;
  }

  const menuItemList = (items) => (Array.isArray(items) ? items : [items]).map(menuItemArgument);

  function menuCall(item, method, extra) {
    return invoke(`plugin:menu|${method}`, { rid: item.rid, kind: item.kind, ...extra });
  }

  const menuMethods = {
    text() {
      return menuCall(this, 'text');
    },
    setText(text) {
      return menuCall(this, 'set_text', { text });
    },
    isEnabled() {
      return menuCall(this, 'is_enabled');
    },
    setEnabled(enabled) {
      return menuCall(this, 'set_enabled', { enabled });
    },
    setAccelerator(accelerator) {
      return menuCall(this, 'set_accelerator', { accelerator });
    },
    setIcon(icon) {
      return menuCall(this, 'set_icon', { icon: transformImage(icon) });
    },
    isChecked() {
      return invoke('plugin:menu|is_checked', { rid: this.rid });
    },
    setChecked(checked) {
      return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
    },
    append(items) {
      return menuCall(this, 'append', { items: menuItemList(items) });
    },
    prepend(items) {
      return menuCall(this, 'prepend', { items: menuItemList(items) });
    },
    insert(items, position) {
      return menuCall(this, 'insert', { items: menuItemList(items), position });
    },
    remove(item) {
      return menuCall(this, 'remove', { item: [item.rid, item.kind] });
    },
    async removeAt(position) {
      return optionalItem(await menuCall(this, 'remove_at', { position }));
    },
    async items() {
      return (await menuCall(this, 'items')).map(itemFromKind);
    },
    async get(id) {
      return optionalItem(await menuCall(this, 'get', { id }));
    },
    popup(at, win) {
      return menuCall(this, 'popup', { window: optionalLabel(win), at: at == null ? null : asPosition(at) });
    },
    setAsAppMenu() {
      return invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
    },
    setAsWindowMenu(win) {
      return invoke('plugin:menu|set_as_window_menu', { rid: this.rid, window: optionalLabel(win) });
    },
    setAsWindowsMenuForNSApp() {
      return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
    },
    setAsHelpMenuForNSApp() {
      return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
    },
  };

  // As a class body would define it: writable, configurable, not enumerable.
  function defineMethod(prototype, name, method) {
    Object.defineProperty(prototype, name, { value: method, writable: true, configurable: true });
  }

  function addMethods(prototype, methods, names) {
    for (const name of names) defineMethod(prototype, name, methods[name]);
  }

  const itemMethods = ['text', 'setText', 'isEnabled', 'setEnabled', 'setAccelerator'];
  const containerMethods = ['append', 'prepend', 'insert', 'remove', 'removeAt', 'items', 'get', 'popup'];
  addMethods(MenuItem.prototype, menuMethods, itemMethods);
  addMethods(CheckMenuItem.prototype, menuMethods, [...itemMethods, 'isChecked', 'setChecked']);
  addMethods(IconMenuItem.prototype, menuMethods, [...itemMethods, 'setIcon']);
  addMethods(PredefinedMenuItem.prototype, menuMethods, ['text', 'setText']);
  addMethods(Submenu.prototype, menuMethods, [
    'text',
    'setText',
    'isEnabled',
    'setEnabled',
    ...containerMethods,
    'setAsWindowsMenuForNSApp',
    'setAsHelpMenuForNSApp',
    'setIcon',
  ]);
  addMethods(Menu.prototype, menuMethods, [...containerMethods, 'setAsAppMenu', 'setAsWindowMenu']);

  // Each name stands for the system icon of the same name.
  const NativeIcon = Object.freeze(
    Object.fromEntries(
      [
        'Add', 'Advanced', 'Bluetooth', 'Bookmarks', 'Caution', 'ColorPanel', 'ColumnView', 'Computer',
        'EnterFullScreen', 'Everyone', 'ExitFullScreen', 'FlowView', 'Folder', 'FolderBurnable', 'FolderSmart',
        'FollowLinkFreestanding', 'FontPanel', 'GoLeft', 'GoRight', 'Home', 'IChatTheater', 'IconView', 'Info',
        'InvalidDataFreestanding', 'LeftFacingTriangle', 'ListView', 'LockLocked', 'LockUnlocked',
        'MenuMixedState', 'MenuOnState', 'MobileMe', 'MultipleDocuments', 'Network', 'Path',
        'PreferencesGeneral', 'QuickLook', 'RefreshFreestanding', 'Refresh', 'Remove', 'RevealFreestanding',
        'RightFacingTriangle', 'Share', 'Slideshow', 'SmartBadge', 'StatusAvailable', 'StatusNone',
        'StatusPartiallyAvailable', 'StatusUnavailable', 'StopProgressFreestanding', 'StopProgress',
        'TrashEmpty', 'TrashFull', 'User', 'UserAccounts', 'UserGroup', 'UserGuest',
      ].map((name) => [name, name]),
    ),
  );

  // ---------------------------------------------------------------------------------------------
  // mocks: stand-ins for the bridge in a page's own tests; they send no commands

  const realBridgeMembers = new Map();

  function replaceBridgeMember(name, value) {
    if (!realBridgeMembers.has(name)) realBridgeMembers.set(name, bridge()[name]);
    bridge()[name] = value;
  }

  // Routes every command to `handler` (cmd, args, options). Callbacks live in a registry of the mock's
  // own; the page's test delivers to one with runCallback(id, value).
  function mockIPC(handler) {
    const callbacks = new Map();
    let nextCallbackId = 1;
    replaceBridgeMember('transformCallback', (callback, isOnce = false) => {
      const id = nextCallbackId++;
      callbacks.set(id, (value) => {
        if (isOnce) callbacks.delete(id);
        return callback(value);
      });
      return id;
    });
    replaceBridgeMember('unregisterCallback', (id) => {
      callbacks.delete(id);
    });
    replaceBridgeMember('runCallback', (id, value) => {
      const callback = callbacks.get(id);
      if (callback) callback(value);
    });
    replaceBridgeMember('invoke', async (cmd, args = {}, options) => handler(cmd, args, options));
  }

  function mockWindows(current) {
    replaceBridgeMember('metadata', {
      currentWindow: { label: current },
      currentWebview: { windowLabel: current, label: current },
    });
  }

  function mockConvertFileSrc() {
    replaceBridgeMember('convertFileSrc', (filePath, protocol = 'asset') => {
      return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
    });
  }

  function clearMocks() {
    for (const [name, value] of realBridgeMembers) {
      if (value === undefined) delete bridge()[name];
      else bridge()[name] = value;
    }
    realBridgeMembers.clear();
  }

  // ---------------------------------------------------------------------------------------------
  // path

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const resolveDirectory = (directory) => invoke('plugin:path|resolve_directory', { directory });

  const path = {
    BaseDirectory,
    audioDir: () => resolveDirectory(BaseDirectory.Audio),
    cacheDir: () => resolveDirectory(BaseDirectory.Cache),
    configDir: () => resolveDirectory(BaseDirectory.Config),
    dataDir: () => resolveDirectory(BaseDirectory.Data),
    localDataDir: () => resolveDirectory(BaseDirectory.LocalData),
    documentDir: () => resolveDirectory(BaseDirectory.Document),
    downloadDir: () => resolveDirectory(BaseDirectory.Download),
    pictureDir: () => resolveDirectory(BaseDirectory.Picture),
    publicDir: () => resolveDirectory(BaseDirectory.Public),
    videoDir: () => resolveDirectory(BaseDirectory.Video),
    resourceDir: () => resolveDirectory(BaseDirectory.Resource),
    tempDir: () => resolveDirectory(BaseDirectory.Temp),
    appConfigDir: () => resolveDirectory(BaseDirectory.AppConfig),
    appDataDir: () => resolveDirectory(BaseDirectory.AppData),
    appLocalDataDir: () => resolveDirectory(BaseDirectory.AppLocalData),
    appCacheDir: () => resolveDirectory(BaseDirectory.AppCache),
    appLogDir: () => resolveDirectory(BaseDirectory.AppLog),
    desktopDir: () => resolveDirectory(BaseDirectory.Desktop),
    executableDir: () => resolveDirectory(BaseDirectory.Executable),
    fontDir: () => resolveDirectory(BaseDirectory.Font),
    homeDir: () => resolveDirectory(BaseDirectory.Home),
    runtimeDir: () => resolveDirectory(BaseDirectory.Runtime),
    templateDir: () => resolveDirectory(BaseDirectory.Template),
    resolveResource: (resourcePath) =>
      invoke('plugin:path|resolve_directory', { directory: BaseDirectory.Resource, path: resourcePath }),
    basename: (filePath, ext) => invoke('plugin:path|basename', { path: filePath, ext }),
    dirname: (filePath) => invoke('plugin:path|dirname', { path: filePath }),
    extname: (filePath) => invoke('plugin:path|extname', { path: filePath }),
    isAbsolute: (filePath) => invoke('plugin:path|is_absolute', { path: filePath }),
    normalize: (filePath) => invoke('plugin:path|normalize', { path: filePath }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    // The shell's own path script puts the platform's separators on the bridge.
    sep: () => bridge().plugins.path.sep,
    delimiter: () => bridge().plugins.path.delimiter,
  };

  // ---------------------------------------------------------------------------------------------
  // tray

  // Tray events carry device-pixel coordinates; pages get them as physical objects.
  function trayEventWithPhysicalCoordinates(event) {
    const made = { ...event };
    if (event.position) made.position = new PhysicalPosition(event.position);
    if (event.rect) {
      made.rect = { position: new PhysicalPosition(event.rect.position), size: new PhysicalSize(event.rect.size) };
    }
    return made;
  }

  const menuReference = (menu) => (menu == null ? null : [menu.rid, menu.kind]);

  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }

    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid == null ? null : new TrayIcon(rid, id);
    }

    static async removeById(id) {
      return invoke('plugin:tray|remove_by_id', { id });
    }

    // Tray events reach options.action through a channel; the action itself is not sent.
    static async new(options) {
      const handler = new Channel();
      const { action, ...sent } = options || {};
      if (action) handler.onmessage = (event) => action(trayEventWithPhysicalCoordinates(event));
      if ('menu' in sent) sent.menu = menuReference(sent.menu);
      if ('icon' in sent) sent.icon = transformImage(sent.icon);
      const [rid, id] = await invoke('plugin:tray|new', { options: sent, handler });
      return new TrayIcon(rid, id);
    }

    async setIcon(icon) {
      return invoke('plugin:tray|set_icon', { rid: this.rid, icon: transformImage(icon) });
    }

    async setMenu(menu) {
      return invoke('plugin:tray|set_menu', { rid: this.rid, menu: menuReference(menu) });
    }

    async setTooltip(tooltip) {
      return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip });
    }

    async setTitle(title) {
      return invoke('plugin:tray|set_title', { rid: this.rid, title });
    }

    async setVisible(visible) {
      return invoke('plugin:tray|set_visible', { rid: this.rid, visible });
    }

    async setTempDirPath(tempDirPath) {
      return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: tempDirPath });
    }

    async setIconAsTemplate(asTemplate) {
      return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate });
    }

    async setShowMenuOnLeftClick(onLeft) {
      return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
    }

    // The older name of setShowMenuOnLeftClick.
    async setMenuOnLeftClick(onLeft) {
      return this.setShowMenuOnLeftClick(onLeft);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Handles of windows and web views

  // A handle answers these itself: they report the outcome of its own creation, which only it knows.
  const LOCAL_EVENTS = ['veyra://created', 'veyra://error'];
  const LOCAL_EVENT_ID = -1;

  const localListeners = new WeakMap();

  // The page's listeners of a handle's local events, by handle and event name.
  function addLocalListener(handle, event, handler) {
    const handlers = localListeners.get(handle);
    if (!handlers.has(event)) handlers.set(event, []);
    handlers.get(event).push(handler);
    return async () => {
      const list = handlers.get(event);
      const at = list.indexOf(handler);
      if (at !== -1) list.splice(at, 1);
    };
  }

  function emitLocally(handle, event, payload) {
    const handlers = localListeners.get(handle).get(event) || [];
    for (const handler of [...handlers]) handler({ event, id: LOCAL_EVENT_ID, payload });
  }

  // Reports a creation request's outcome to the handle's own listeners; a failure is not thrown.
  function reportCreation(handle, request) {
    request.then(
      () => emitLocally(handle, 'veyra://created'),
      (error) => emitLocally(handle, 'veyra://error', error),
    );
  }

  // Drag-and-drop payloads as pages get them: positions in physical units, a type for each phase.
  const dragPayloads = {
    [VeyraEvent.DRAG_ENTER]: ({ paths, position }) => ({
      type: 'enter',
      paths,
      position: new PhysicalPosition(position),
    }),
    [VeyraEvent.DRAG_OVER]: ({ position }) => ({ type: 'over', position: new PhysicalPosition(position) }),
    [VeyraEvent.DRAG_DROP]: ({ paths, position }) => ({
      type: 'drop',
      paths,
      position: new PhysicalPosition(position),
    }),
    [VeyraEvent.DRAG_LEAVE]: () => ({ type: 'leave' }),
  };

  // Shared by Window and Webview: a label, local creation events, and every other event through
  // `event` aimed at the handle's own target.
  class LabeledHandle {
    constructor(label) {
      this.label = label;
      localListeners.set(this, new Map());
    }

    async listen(event, handler) {
      if (!LOCAL_EVENTS.includes(event)) {
        return listen(event, handler, { target: { kind: this.eventTargetKind, label: this.label } });
      }
      return addLocalListener(this, event, handler);
    }

    async once(event, handler) {
      if (!LOCAL_EVENTS.includes(event)) {
        return once(event, handler, { target: { kind: this.eventTargetKind, label: this.label } });
      }
      const stop = addLocalListener(this, event, (delivered) => {
        stop();
        handler(delivered);
      });
      return stop;
    }

    async emit(event, payload) {
      if (LOCAL_EVENTS.includes(event)) return emitLocally(this, event, payload);
      return emit(event, payload);
    }

    async emitTo(target, event, payload) {
      if (LOCAL_EVENTS.includes(event)) return emitLocally(this, event, payload);
      return emitTo(target, event, payload);
    }

    // Resolves to one function that stops all four phases.
    async onDragDropEvent(handler) {
      const stops = await Promise.all(
        Object.entries(dragPayloads).map(([name, payloadOf]) =>
          this.listen(name, (event) => handler({ ...event, payload: payloadOf(event.payload || {}) })),
        ),
      );
      return () => Promise.all(stops.map((stop) => stop()));
    }
  }

  // Creation options: the handle's label, and a parent window named by its label.
  function creationOptions(label, options) {
    const sent = { ...options, label };
    if (options.parent != null) sent.parent = labelOf(options.parent);
    return sent;
  }

  // ---------------------------------------------------------------------------------------------
  // window

  const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });

  const ProgressBarStatus = Object.freeze({
    None: 'none',
    Normal: 'normal',
    Indeterminate: 'indeterminate',
    Paused: 'paused',
    Error: 'error',
  });

  const EffectState = Object.freeze({
    FollowsWindowActiveState: 'followsWindowActiveState',
    Active: 'active',
    Inactive: 'inactive',
  });

  const Effect = Object.freeze(
    Object.fromEntries(
      [
        'AppearanceBased', 'Light', 'Dark', 'MediumLight', 'UltraDark', 'Titlebar', 'Selection', 'Menu',
        'Popover', 'Sidebar', 'HeaderView', 'Sheet', 'WindowBackground', 'HudWindow', 'FullScreenUI', 'Tooltip',
        'ContentBackground', 'UnderWindowBackground', 'UnderPageBackground', 'Mica', 'Blur', 'Acrylic', 'Tabbed',
        'TabbedDark', 'TabbedLight',
      ].map((name) => [name, name[0].toLowerCase() + name.slice(1)]),
    ),
  );

  class CloseRequestedEvent {
    constructor(event) {
      this.event = event.event;
      this.id = event.id;
      this.prevented = false;
    }

    preventDefault() {
      this.prevented = true;
    }

    isPreventDefault() {
      return this.prevented;
    }
  }

  class Window extends LabeledHandle {
    constructor(label, options = {}) {
      super(label);
      if (!options.skip) {
        reportCreation(this, invoke('plugin:window|create', { options: creationOptions(label, options) }));
      }
    }

    get eventTargetKind() {
      return 'Window';
    }

    static getCurrent() {
      return new this(bridge().metadata.currentWindow.label, { skip: true });
    }

    static async getAll() {
      const labels = await invoke('plugin:window|get_all_windows');
      return labels.map((label) => new this(label, { skip: true }));
    }

    static async getByLabel(label) {
      return (await this.getAll()).find((handle) => handle.label === label) || null;
    }

    // Asks one window after the other and stops at the first that has the focus.
    static async getFocusedWindow() {
      for (const handle of await this.getAll()) {
        if (await handle.isFocused()) return handle;
      }
      return null;
    }

    async innerPosition() {
      return new PhysicalPosition(await invoke('plugin:window|inner_position', { label: this.label }));
    }

    async outerPosition() {
      return new PhysicalPosition(await invoke('plugin:window|outer_position', { label: this.label }));
    }

    async innerSize() {
      return new PhysicalSize(await invoke('plugin:window|inner_size', { label: this.label }));
    }

    async outerSize() {
      return new PhysicalSize(await invoke('plugin:window|outer_size', { label: this.label }));
    }

    async requestUserAttention(requestType) {
      let value = null;
      if (requestType != null) {
        value = { type: requestType === UserAttentionType.Critical ? 'Critical' : 'Informational' };
      }
      return invoke('plugin:window|request_user_attention', { label: this.label, value });
    }

    async clearEffects() {
      return invoke('plugin:window|set_effects', { label: this.label, value: null });
    }

    async setSize(size) {
      return invoke('plugin:window|set_size', { label: this.label, value: asSize(size) });
    }

    async setMinSize(size) {
      return invoke('plugin:window|set_min_size', { label: this.label, value: size == null ? null : asSize(size) });
    }

    async setMaxSize(size) {
      return invoke('plugin:window|set_max_size', { label: this.label, value: size == null ? null : asSize(size) });
    }

    async setSizeConstraints(constraints) {
      const logical = (value) => (value == null ? null : { Logical: value });
      const given = constraints || {};
      const value = {
        minWidth: logical(given.minWidth),
        minHeight: logical(given.minHeight),
        maxWidth: logical(given.maxWidth),
        maxHeight: logical(given.maxHeight),
      };
      return invoke('plugin:window|set_size_constraints', { label: this.label, value });
    }

    async setPosition(position) {
      return invoke('plugin:window|set_position', { label: this.label, value: asPosition(position) });
    }

    async setCursorPosition(position) {
      return invoke('plugin:window|set_cursor_position', { label: this.label, value: asPosition(position) });
    }

    async setIcon(icon) {
      return invoke('plugin:window|set_icon', { label: this.label, value: transformImage(icon) });
    }

    async setOverlayIcon(icon) {
      const args = { label: this.label };
      if (icon != null) args.value = transformImage(icon);
      return invoke('plugin:window|set_overlay_icon', args);
    }

    // Sent without a label: the native command takes none.
    async setBackgroundColor(color) {
      return invoke('plugin:window|set_background_color', { color });
    }

    async onResized(handler) {
      return this.listen(VeyraEvent.WINDOW_RESIZED, (event) =>
        handler({ ...event, payload: new PhysicalSize(event.payload) }),
      );
    }

    async onMoved(handler) {
      return this.listen(VeyraEvent.WINDOW_MOVED, (event) =>
        handler({ ...event, payload: new PhysicalPosition(event.payload) }),
      );
    }

    // The window closes only through this page: it is destroyed once the handler has finished,
    // unless the handler called preventDefault().
    async onCloseRequested(handler) {
      return this.listen(VeyraEvent.WINDOW_CLOSE_REQUESTED, async (event) => {
        const closeEvent = new CloseRequestedEvent(event);
        await handler(closeEvent);
        if (!closeEvent.isPreventDefault()) await this.destroy();
      });
    }

    async onFocusChanged(handler) {
      const stops = await Promise.all([
        this.listen(VeyraEvent.WINDOW_FOCUS, (event) => handler({ ...event, payload: true })),
        this.listen(VeyraEvent.WINDOW_BLUR, (event) => handler({ ...event, payload: false })),
      ]);
      return () => Promise.all(stops.map((stop) => stop()));
    }

    async onScaleChanged(handler) {
      return this.listen(VeyraEvent.WINDOW_SCALE_FACTOR_CHANGED, handler);
    }

    async onThemeChanged(handler) {
      return this.listen(VeyraEvent.WINDOW_THEME_CHANGED, handler);
    }
  }

  // Window methods that send {label} and answer what native code answers.
  const WINDOW_QUERIES = [
    'scaleFactor', 'isFullscreen', 'isMinimized', 'isMaximized', 'isFocused', 'isDecorated', 'isResizable',
    'isMaximizable', 'isMinimizable', 'isClosable', 'isVisible', 'title', 'theme', 'isAlwaysOnTop', 'isEnabled',
    'center', 'maximize', 'unmaximize', 'toggleMaximize', 'minimize', 'unminimize', 'show', 'hide', 'close',
    'destroy', 'setFocus', 'startDragging',
  ];
  // Window methods that send {label, value} with the value as given.
  const WINDOW_SETTERS = [
    'setResizable', 'setEnabled', 'setMaximizable', 'setMinimizable', 'setClosable', 'setTitle',
    'setDecorations', 'setShadow', 'setEffects', 'setAlwaysOnTop', 'setAlwaysOnBottom', 'setContentProtected',
    'setFullscreen', 'setSimpleFullscreen', 'setFocusable', 'setSkipTaskbar', 'setCursorGrab', 'setCursorVisible',
    'setCursorIcon', 'setIgnoreCursorEvents', 'startResizeDragging', 'setBadgeCount', 'setBadgeLabel',
    'setProgressBar', 'setVisibleOnAllWorkspaces', 'setTitleBarStyle', 'setTheme',
  ];
  for (const name of WINDOW_QUERIES) {
    const cmd = `plugin:window|${snakeCase(name)}`;
    defineMethod(Window.prototype, name, function () {
      return invoke(cmd, { label: this.label });
    });
  }
  for (const name of WINDOW_SETTERS) {
    const cmd = `plugin:window|${snakeCase(name)}`;
    defineMethod(Window.prototype, name, function (value) {
      return invoke(cmd, { label: this.label, value });
    });
  }

  function monitorFromAnswer(answer) {
    if (answer == null) return null;
    return {
      name: answer.name,
      scaleFactor: answer.scaleFactor,
      position: new PhysicalPosition(answer.position),
      size: new PhysicalSize(answer.size),
      workArea: {
        position: new PhysicalPosition(answer.workArea.position),
        size: new PhysicalSize(answer.workArea.size),
      },
    };
  }

  const windowMember = {
    Window,
    CloseRequestedEvent,
    getCurrentWindow: () => Window.getCurrent(),
    getAllWindows: () => Window.getAll(),
    availableMonitors: async () => (await invoke('plugin:window|available_monitors')).map(monitorFromAnswer),
    currentMonitor: async () => monitorFromAnswer(await invoke('plugin:window|current_monitor')),
    primaryMonitor: async () => monitorFromAnswer(await invoke('plugin:window|primary_monitor')),
    monitorFromPoint: async (x, y) => monitorFromAnswer(await invoke('plugin:window|monitor_from_point', { x, y })),
    cursorPosition: async () => new PhysicalPosition(await invoke('plugin:window|cursor_position')),
    UserAttentionType,
    ProgressBarStatus,
    EffectState,
    Effect,
    LogicalPosition,
    LogicalSize,
    PhysicalPosition,
    PhysicalSize,
  };

  // ---------------------------------------------------------------------------------------------
  // webview

  class Webview extends LabeledHandle {
    constructor(win, label, options = {}) {
      super(label);
      this.window = win;
      if (!options.skip) {
        const request = invoke('plugin:webview|create_webview', {
          windowLabel: win.label,
          options: { ...options, label },
        });
        reportCreation(this, request);
      }
    }

    get eventTargetKind() {
      return 'Webview';
    }

    static getCurrent() {
      return new Webview(Window.getCurrent(), bridge().metadata.currentWebview.label, { skip: true });
    }

    static async getAll() {
      const webviews = await invoke('plugin:webview|get_all_webviews');
      return webviews.map(
        ({ windowLabel, label }) => new Webview(new Window(windowLabel, { skip: true }), label, { skip: true }),
      );
    }

    static async getByLabel(label) {
      return (await Webview.getAll()).find((handle) => handle.label === label) || null;
    }

    async position() {
      return new PhysicalPosition(await invoke('plugin:webview|webview_position', { label: this.label }));
    }

    async size() {
      return new PhysicalSize(await invoke('plugin:webview|webview_size', { label: this.label }));
    }

    async close() {
      return invoke('plugin:webview|webview_close', { label: this.label });
    }

    async hide() {
      return invoke('plugin:webview|webview_hide', { label: this.label });
    }

    async show() {
      return invoke('plugin:webview|webview_show', { label: this.label });
    }

    async setFocus() {
      return invoke('plugin:webview|set_webview_focus', { label: this.label });
    }

    async setSize(size) {
      return invoke('plugin:webview|set_webview_size', { label: this.label, value: asSize(size) });
    }

    async setPosition(position) {
      return invoke('plugin:webview|set_webview_position', { label: this.label, value: asPosition(position) });
    }

    async setAutoResize(autoResize) {
      return invoke('plugin:webview|set_webview_auto_resize', { label: this.label, value: autoResize });
    }

    async setZoom(scaleFactor) {
      return invoke('plugin:webview|set_webview_zoom', { label: this.label, value: scaleFactor });
    }

    async reparent(win) {
      return invoke('plugin:webview|reparent', { label: this.label, window: labelOf(win) });
    }

    async clearAllBrowsingData() {
      return invoke('plugin:webview|clear_all_browsing_data');
    }

    // Sent without a label, as for Window.
    async setBackgroundColor(color) {
      return invoke('plugin:webview|set_webview_background_color', { color });
    }
  }

  // ---------------------------------------------------------------------------------------------
  // webviewWindow

  class WebviewWindow extends Window {
    constructor(label, options = {}) {
      super(label, { skip: true });
      if (!options.skip) {
        const request = invoke('plugin:webview|create_webview_window', { options: creationOptions(label, options) });
        reportCreation(this, request);
      }
    }

    get eventTargetKind() {
      return 'WebviewWindow';
    }

    static getCurrent() {
      return new WebviewWindow(bridge().metadata.currentWebview.label, { skip: true });
    }

    // Both the window and its web view get the colour; the web view only once the window has it.
    async setBackgroundColor(color) {
      await invoke('plugin:window|set_background_color', { color });
      return invoke('plugin:webview|set_webview_background_color', { color });
    }
  }

  // From Webview, a web-view window takes only what Window does not already have.
  for (const name of ['position', 'size', 'setAutoResize', 'setZoom', 'reparent', 'clearAllBrowsingData']) {
    Object.defineProperty(WebviewWindow.prototype, name, Object.getOwnPropertyDescriptor(Webview.prototype, name));
  }

  // ---------------------------------------------------------------------------------------------
  // The API object

  return {
    app: Object.freeze(app),
    core: Object.freeze({
      invoke: (cmd, args = {}, options) => invoke(cmd, args, options),
      transformCallback: (callback, isOnce = false) => bridge().transformCallback(callback, isOnce),
      convertFileSrc: (filePath, protocol = 'asset') => bridge().convertFileSrc(filePath, protocol),
      isVeyra: () => Boolean(globalThis.isVeyra),
      checkPermissions: (plugin) => invoke(`plugin:${plugin}|check_permissions`),
      requestPermissions: (plugin) => invoke(`plugin:${plugin}|request_permissions`),
      addPluginListener,
      Channel,
      PluginListener,
      Resource,
      SERIALIZE_TO_IPC_FN,
    }),
    dpi: Object.freeze({ LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size }),
    event: Object.freeze({ listen, once, emit, emitTo, VeyraEvent }),
    image: Object.freeze({ Image, transformImage }),
    menu: Object.freeze({
      Menu,
      Submenu,
      MenuItem,
      CheckMenuItem,
      IconMenuItem,
      PredefinedMenuItem,
      itemFromKind,
      NativeIcon,
    }),
    mocks: Object.freeze({ clearMocks, mockConvertFileSrc, mockIPC, mockWindows }),
    path: Object.freeze(path),
    tray: Object.freeze({ TrayIcon }),
    webview: Object.freeze({
      Webview,
      getCurrentWebview: () => Webview.getCurrent(),
      getAllWebviews: () => Webview.getAll(),
    }),
    webviewWindow: Object.freeze({
      WebviewWindow,
      getCurrentWebviewWindow: () => WebviewWindow.getCurrent(),
      getAllWebviewWindows: () => WebviewWindow.getAll(),
    }),
    window: Object.freeze(windowMember),
  };
})();
window.__VEYRA__ = __VEYRA_IIFE__;
