// The notification service's page script: the page's window.Notification shows its notifications
// through the service, so that the web API and the page API's notification member reach the same
// commands. The service tells only whether permission is granted, so until the page asks for it in
// this page a refusal reads as "default".
(function () {
  'use strict';
  const PERMISSIONS = ['default', 'denied', 'granted'];
  let permission = 'default';

  // Read at each call: the page API's mocks may have replaced the bridge's members.
  const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);

  class Notification extends EventTarget {
    #title;
    #options;

    // A missing title stays missing: the service then shows the product name.
    constructor(title, options = {}) {
      super();
      this.#title = title === undefined ? undefined : String(title);
      this.#options = { ...options };
      this.onshow = null;
      this.onerror = null;
      invoke('plugin:notification|notify', { options: { ...this.#options, title: this.#title } }).then(
        () => this.#fire('show'),
        () => this.#fire('error'),
      );
    }

    get title() {
      return this.#title ?? '';
    }
    get body() {
      return this.#options.body ?? '';
    }
    get icon() {
      return this.#options.icon ?? '';
    }
    get tag() {
      return this.#options.tag ?? '';
    }
    get data() {
      return this.#options.data ?? null;
    }

    // The desktop's notification server dismisses a notification; the service offers no command for it.
    close() {}

    #fire(type) {
      const event = new Event(type);
      this.dispatchEvent(event);
      const handler = this[`on${type}`];
      if (typeof handler === 'function') handler.call(this, event);
    }

    static get permission() {
      return permission;
    }

    static async requestPermission() {
      const answer = await invoke('plugin:notification|request_permission');
      if (!PERMISSIONS.includes(answer))
        throw new Error(`plugin:notification|request_permission answered ${JSON.stringify(answer)}, not a permission`);
      permission = answer;
      return permission;
    }
  }

  window.Notification = Notification;

  // A refusal or a missing service leaves "default": the page can still ask.
  invoke('plugin:notification|is_permission_granted').then(
    (granted) => {
      if (granted === true && permission === 'default') permission = 'granted';
    },
    () => {},
  );
})();
