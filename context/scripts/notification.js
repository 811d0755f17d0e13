// Page API of the notification service: window.__VEYRA__.notification. Added only under the core page
// API. Showing and permission go through window.Notification, which the service's own page script
// replaces in every page; the rest are commands.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_NOTIFICATION__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);
    const { addPluginListener } = window.__VEYRA__.core;

    const ScheduleEvery = Object.freeze({
      Year: 'year',
      Month: 'month',
      TwoWeeks: 'twoWeeks',
      Week: 'week',
      Day: 'day',
      Hour: 'hour',
      Minute: 'minute',
      Second: 'second',
    });

    const Importance = Object.freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });

    const Visibility = Object.freeze({ Secret: -1, Private: 0, Public: 1 });

    // One of the three forms is set; the service reads the other two keys as absent.
    class Schedule {
      constructor(at, interval, every) {
        this.at = at;
        this.interval = interval;
        this.every = every;
      }

      static at(date, repeating = false, allowWhileIdle = false) {
        return new Schedule({ date, repeating, allowWhileIdle }, undefined, undefined);
      }

      static interval(interval, allowWhileIdle = false) {
        return new Schedule(undefined, { interval, allowWhileIdle }, undefined);
      }

      static every(kind, count, allowWhileIdle = false) {
        return new Schedule(undefined, undefined, { interval: kind, count, allowWhileIdle });
      }
    }

    // Once the user has decided, the page already knows the answer and no command is needed.
    async function isPermissionGranted() {
      const permission = window.Notification.permission;
      if (permission !== 'default') return permission === 'granted';
      return invoke('plugin:notification|is_permission_granted');
    }

    async function requestPermission() {
      return window.Notification.requestPermission();
    }

    function sendNotification(options) {
      if (typeof options === 'string') new window.Notification(options);
      else new window.Notification(options.title, options);
    }

    return {
      isPermissionGranted,
      requestPermission,
      sendNotification,
      active: async () => invoke('plugin:notification|get_active'),
      pending: async () => invoke('plugin:notification|get_pending'),
      cancel: async (notifications) => invoke('plugin:notification|cancel', { notifications }),
      cancelAll: async () => invoke('plugin:notification|cancel'),
      removeActive: async (notifications) => invoke('plugin:notification|remove_active', { notifications }),
      removeAllActive: async () => invoke('plugin:notification|remove_active'),
      registerActionTypes: async (types) => invoke('plugin:notification|register_action_types', { types }),
      createChannel: async (channel) => invoke('plugin:notification|create_channel', { ...channel }),
      removeChannel: async (id) => invoke('plugin:notification|delete_channel', { id }),
      channels: async () => invoke('plugin:notification|listChannels'),
      onAction: async (handler) => addPluginListener('notification', 'actionPerformed', handler),
      onNotificationReceived: async (handler) => addPluginListener('notification', 'notification', handler),
      Schedule,
      ScheduleEvery,
      Importance,
      Visibility,
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'notification', { value: __VEYRA_PLUGIN_NOTIFICATION__ });
}
