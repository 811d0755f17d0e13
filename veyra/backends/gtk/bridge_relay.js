// The relay of the bridge, run in the backend's isolated script world of the top-level document at
// document start. The native message handler is registered in this world only, and no frame and no
// page script can run code here, so every message that reaches native code has passed through
// page_bridge.js of the top-level document. (A frame of the same origin can reach the top-level
// document, and with it its bridge, anyway; frames of other origins cannot.)
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.veyra;
  document.addEventListener('veyra:bridge-send', (event) => {
    if (typeof event.detail !== 'string') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    // The message reaches native code as UTF-8, which has no form for a lone surrogate: it goes as
    // U+FFFD, as the web encodes text. Its answer may come back as the reply (text for page_bridge.js).
    const reply = handler.postMessage(event.detail.toWellFormed());
    reply?.then?.((answer) => {
      if (typeof answer === 'string') {
        document.dispatchEvent(new CustomEvent('veyra:bridge-answer', { detail: answer }));
      }
    }, () => {});
  }, true);
  document.dispatchEvent(new CustomEvent('veyra:bridge-ready'));

  // Whether the document holds, or has held, a frame of another origin. The engine does not tell
  // native code which frame asked for a new window, so a link that sends no referrer is forwarded only
  // when this says no. Focus that moves into a frame and every frame that loads are noted as they
  // happen, so a frame that turns into one of this origin between the click and the question counts.
  let foreignFrames = false;
  const holdsForeignFrame = (win) => {
    for (let i = 0; i < win.frames.length; i++) {
      const frame = win.frames[i];
      try {
        void frame.document.URL;  // throws for a frame of another origin
      } catch (error) {
        return true;
      }
      if (holdsForeignFrame(frame)) return true;
    }
    return false;
  };
  const note = () => {
    foreignFrames = foreignFrames || holdsForeignFrame(window);
  };
  window.addEventListener('blur', note, true);
  window.addEventListener('load', note, true);
  Object.defineProperty(window, '__veyraForeignFrames', {
    value: () => {
      note();
      return foreignFrames;
    },
  });
})();
