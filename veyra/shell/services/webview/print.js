// The web-view service's page script: the page's print() asks native code to print the web view, as
// some engines ignore a page's own call. Like the engine's print() it returns nothing, so a refusal
// can only be reported on the console.
(function () {
  'use strict';
  window.print = function print() {
    // Read at each call: the page API's mocks may have replaced the bridge's members.
    window.__VEYRA_INTERNALS__.invoke('plugin:webview|print').catch((error) => console.error('print:', error));
  };
})();
