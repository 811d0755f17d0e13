// The window service's page script: elements marked `data-veyra-drag-region` act as a title bar. A
// press with the primary button moves the window and a double click toggles maximize; controls inside
// a region keep their own clicks.
(function () {
  'use strict';
  const REGION = '[data-veyra-drag-region]';
  const CONTROLS = 'button, input, a, select, textarea';
  const PRIMARY_BUTTON = 0;

  document.addEventListener('mousedown', (event) => {
    if (event.button !== PRIMARY_BUTTON || !(event.target instanceof Element)) return;
    const region = event.target.closest(REGION);
    if (region === null) return;
    const control = event.target.closest(CONTROLS);
    if (control !== null && region.contains(control)) return;
    // The second press of a double click, not the dblclick event: once the first press has handed the
    // pointer to the window manager for the move, the page may never see the release that dblclick needs.
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    // Read at each press: the page API's mocks may have replaced the bridge's members.
    window.__VEYRA_INTERNALS__.invoke(command).catch((error) => console.error('drag region:', error));
  });
})();
