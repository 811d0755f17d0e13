// Page API of the shell service: window.__VEYRA__.shell. Added only under the core page API. The client
// registers no shell service, so native code refuses every command sent from here.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_SHELL__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);
    const { Channel } = window.__VEYRA__.core;

    // A page-side emitter in the shape pages know from Node's; it sends nothing.
    class EventEmitter {
      constructor() {
        this.eventListeners = Object.create(null);
      }

      addListener(event, listener) {
        return this.on(event, listener);
      }

      removeListener(event, listener) {
        return this.off(event, listener);
      }

      on(event, listener) {
        (this.eventListeners[event] = this.eventListeners[event] || []).push(listener);
        return this;
      }

      once(event, listener) {
        return this.on(event, this.onceWrapper(event, listener));
      }

      off(event, listener) {
        const listeners = this.eventListeners[event];
        if (listeners) this.eventListeners[event] = listeners.filter((l) => l !== listener && l.listener !== listener);
        return this;
      }

      removeAllListeners(event) {
        if (event === undefined) this.eventListeners = Object.create(null);
        else delete this.eventListeners[event];
        return this;
      }

      // Answers whether any listener was called.
      emit(event, arg) {
        const listeners = this.eventListeners[event];
        if (!listeners || listeners.length === 0) return false;
        for (const listener of [...listeners]) listener(arg);
        return true;
      }

      listenerCount(event) {
        return (this.eventListeners[event] || []).length;
      }

      prependListener(event, listener) {
        (this.eventListeners[event] = this.eventListeners[event] || []).unshift(listener);
        return this;
      }

      prependOnceListener(event, listener) {
        return this.prependListener(event, this.onceWrapper(event, listener));
      }

      // Keeps the original listener reachable so that off() finds it.
      onceWrapper(event, listener) {
        const wrapper = (arg) => {
          this.off(event, wrapper);
          listener(arg);
        };
        wrapper.listener = listener;
        return wrapper;
      }
    }

    class Child {
      constructor(pid) {
        this.pid = pid;
      }

      async write(data) {
        return invoke('plugin:shell|stdin_write', { pid: this.pid, buffer: data });
      }

      async kill() {
        return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
      }
    }

    class Command extends EventEmitter {
      constructor(program, args = [], options) {
        super();
        this.program = program;
        this.args = typeof args === 'string' ? [args] : args;
        this.options = options || {};
        this.stdout = new EventEmitter();
        this.stderr = new EventEmitter();
      }

      static create(program, args, options) {
        return new Command(program, args, options);
      }

      static sidecar(program, args, options) {
        return new Command(program, args, { ...options, sidecar: true });
      }

      // Output and the end of the process arrive as channel messages {event, payload}.
      async spawn() {
        const onEvent = new Channel((message) => {
          switch (message.event) {
            case 'Error':
              this.emit('error', message.payload);
              break;
            case 'Terminated':
              this.emit('close', message.payload);
              break;
            case 'Stdout':
              this.stdout.emit('data', message.payload);
              break;
            case 'Stderr':
              this.stderr.emit('data', message.payload);
              break;
          }
        });
        Object.freeze(this.args);
        const pid = await invoke('plugin:shell|spawn', {
          program: this.program,
          args: this.args,
          options: this.options,
          onEvent,
        });
        return new Child(pid);
      }

      async execute() {
        Object.freeze(this.args);
        return invoke('plugin:shell|execute', { program: this.program, args: this.args, options: this.options });
      }
    }

    return {
      open: async (path, openWith) => invoke('plugin:shell|open', { path, with: openWith }),
      Command,
      Child,
      EventEmitter,
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'shell', { value: __VEYRA_PLUGIN_SHELL__ });
}
