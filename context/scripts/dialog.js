// Page API of the dialog service: window.__VEYRA__.dialog. Added only under the core page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_DIALOG__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);

    // A text in place of the options stands for the title.
    const dialogOptions = (options) => (typeof options === 'string' ? { title: options } : options || {});
    const optionalText = (value) => (value == null ? undefined : String(value));

    // Custom buttons, in the forms the service reads: a text as it is, else the first complete set.
    function messageButtons(buttons) {
      if (typeof buttons === 'string') return buttons;
      if (buttons == null || typeof buttons !== 'object') return undefined;
      if ('ok' in buttons && 'cancel' in buttons) return { OkCancelCustom: [buttons.ok, buttons.cancel] };
      if ('yes' in buttons && 'no' in buttons && 'cancel' in buttons) {
        return { YesNoCancelCustom: [buttons.yes, buttons.no, buttons.cancel] };
      }
      if ('ok' in buttons) return { OkCustom: buttons.ok };
      return undefined;
    }

    async function ask(message, options) {
      const given = dialogOptions(options);
      return invoke('plugin:dialog|ask', {
        message: String(message),
        title: optionalText(given.title),
        kind: given.kind,
        yesButtonLabel: optionalText(given.okLabel),
        noButtonLabel: optionalText(given.cancelLabel),
      });
    }

    async function confirm(message, options) {
      const given = dialogOptions(options);
      return invoke('plugin:dialog|confirm', {
        message: String(message),
        title: optionalText(given.title),
        kind: given.kind,
        okButtonLabel: optionalText(given.okLabel),
        cancelButtonLabel: optionalText(given.cancelLabel),
      });
    }

    async function message(text, options) {
      const given = dialogOptions(options);
      return invoke('plugin:dialog|message', {
        message: String(text),
        title: optionalText(given.title),
        kind: given.kind,
        okButtonLabel: optionalText(given.okLabel),
        buttons: messageButtons(given.buttons),
      });
    }

    // The options are frozen, so that what the page holds is what the dialog was opened with.
    async function open(options = {}) {
      Object.freeze(options);
      return invoke('plugin:dialog|open', { options });
    }

    async function save(options = {}) {
      Object.freeze(options);
      return invoke('plugin:dialog|save', { options });
    }

    return { ask, confirm, message, open, save };
  })();
  Object.defineProperty(window.__VEYRA__, 'dialog', { value: __VEYRA_PLUGIN_DIALOG__ });
}
