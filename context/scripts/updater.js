// Page API of the update service: window.__VEYRA__.updater. Added only under the core page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_UPDATER__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);
    const { Channel, Resource } = window.__VEYRA__.core;

    // An update that the feed offers, held natively under `rid`. Downloading keeps the bytes natively
    // too, under `downloadedBytes`, until they are installed or closed.
    class Update extends Resource {
      constructor(metadata) {
        super(metadata.rid);
        this.available = true;
        this.currentVersion = metadata.currentVersion;
        this.version = metadata.version;
        this.date = metadata.date;
        this.body = metadata.body;
        this.rawJson = metadata.rawJson;
        this.downloadedBytes = undefined;
      }

      // The progress handler gets the service's Started, Progress and Finished messages.
      async download(onProgress, options) {
        const onEvent = new Channel(onProgress);
        const bytesRid = await invoke('plugin:updater|download', { ...options, onEvent, rid: this.rid });
        this.downloadedBytes = new Resource(bytesRid);
      }

      async install() {
        if (!this.downloadedBytes) throw new Error('Update.install called before Update.download');
        await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.downloadedBytes.rid });
        // The service has taken the bytes; closing them later would name a resource that is gone.
        this.downloadedBytes = undefined;
      }

      async downloadAndInstall(onProgress, options) {
        const onEvent = new Channel(onProgress);
        return invoke('plugin:updater|download_and_install', { ...options, onEvent, rid: this.rid });
      }

      async close() {
        if (this.downloadedBytes) await this.downloadedBytes.close();
        this.downloadedBytes = undefined;
        return super.close();
      }
    }

    // Header names and values go as [name, value] pairs, in the order a Headers object lists them.
    async function check(options) {
      const args = { ...options };
      if (options && options.headers) args.headers = Array.from(new window.Headers(options.headers).entries());
      const metadata = await invoke('plugin:updater|check', args);
      return metadata ? new Update(metadata) : null;
    }

    return { check, Update };
  })();
  Object.defineProperty(window.__VEYRA__, 'updater', { value: __VEYRA_PLUGIN_UPDATER__ });
}
