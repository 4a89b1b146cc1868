'''BlueZ with recording pens for tests: the bluez5 template of python-dbusmock and, per pen, the
Nordic UART Service with its RX characteristic (writes are announced with the signal "Written" of
org.tovra.PenSimulator on the characteristic) and its TX characteristic (notifications are sent
with the Mock method "Notify" on the device).

A pen added is in range and advertising, but BlueZ knows it only once a discovery hears it: its
device appears when a discovery runs whose filter (SetDiscoveryFilter: "UUIDs", "Transport",
"Pattern", "RSSI") the pen's advertisement passes, as BlueZ reports only what passes the filter.'''

import time

import dbus
from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import

SIMULATOR_IFACE = 'org.tovra.PenSimulator'
GATT_SERVICE_IFACE = 'org.bluez.GattService1'
GATT_CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'
NUS_SERVICE = '6e400001-b5a3-f393-e0a9-e50e24dcca9e'
NUS_RX = '6e400002-b5a3-f393-e0a9-e50e24dcca9e'
NUS_TX = '6e400003-b5a3-f393-e0a9-e50e24dcca9e'


# The pens in range by address, each with what it advertises and how it behaves, until a
# discovery publishes its device.
_IN_RANGE = {}


def load(mock, parameters):
    bluez5.load(mock, parameters)


def _passes(pen, discovery_filter):
    '''Whether the pen's advertisement passes a discovery filter as BlueZ applies it.'''
    if not discovery_filter:
        return True
    uuids = [str(u).lower() for u in discovery_filter.get('UUIDs', [])]
    if uuids and not (pen['advertise_service'] and NUS_SERVICE in uuids):
        return False
    if str(discovery_filter.get('Transport', 'auto')) == 'bredr':
        return False
    pattern = str(discovery_filter.get('Pattern', ''))
    if pattern and not (pen['address'].startswith(pattern) or pen['name'].startswith(pattern)):
        return False
    if 'RSSI' in discovery_filter and int(discovery_filter['RSSI']) > -79:
        return False
    return True


def _set_discovering(adapter, discovering):
    adapter.props[bluez5.ADAPTER_IFACE]['Discovering'] = dbus.Boolean(discovering, variant_level=1)
    adapter.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        bluez5.ADAPTER_IFACE, {'Discovering': dbus.Boolean(discovering, variant_level=1)}, []])


def _start_discovery(adapter):
    _set_discovering(adapter, True)
    adapter_name = adapter.path.rsplit('/', 1)[-1]
    for address, pen in list(_IN_RANGE.items()):
        if pen['adapter'] == adapter_name and _passes(pen, adapter.discovery_filter):
            del _IN_RANGE[address]
            _publish(mockobject.objects['/'], pen)


def _stop_discovery(adapter):
    _set_discovering(adapter, False)


def _set_discovery_filter(adapter, discovery_filter):
    # The filter of the one client the tests have; an empty one clears it, as in BlueZ.
    adapter.discovery_filter = dict(discovery_filter)


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    '''The bluez5 adapter, whose discoveries hear the pens in range through its filter.'''
    path = bluez5.AddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    adapter.discovery_filter = {}
    adapter.AddMethods(bluez5.ADAPTER_IFACE, [
        ('StartDiscovery', '', '', _start_discovery),
        ('StopDiscovery', '', '', _stop_discovery),
        ('SetDiscoveryFilter', 'a{sv}', '', _set_discovery_filter),
    ])
    return path


def _device(address):
    for path, obj in mockobject.objects.items():
        props = obj.props.get(bluez5.DEVICE_IFACE)
        if props is not None and str(props['Address']) == address:
            return path, obj
    raise dbus.exceptions.DBusException(f'no device {address}', name=bluez5.BLUEZ_MOCK_IFACE + '.NoSuchDevice')


def _published(address):
    '''The device of a pen that a discovery heard, or None while it is only in range.'''
    try:
        return _device(address)
    except dbus.exceptions.DBusException:
        if address in _IN_RANGE:
            return None
        raise


def _set_connected(device, connected):
    device.connected = connected
    device.UpdateProperties(bluez5.DEVICE_IFACE, {'Connected': dbus.Boolean(connected)})


def _connect(device):
    if device.refuse_connect:
        raise dbus.exceptions.DBusException('Software caused connection abort', name='org.bluez.Error.Failed')
    _set_connected(device, True)


def _disconnect(device):
    if device.connected:
        _tx_off(device.path)
        _set_connected(device, False)


def _tx_off(device_path):
    tx = mockobject.objects.get(device_path + '/service000c/char000f')
    if tx is not None:
        for session in tx.notify_sessions.values():
            session.remove()
        _notifications_off(tx)


def _write_value(characteristic, value, _options):
    device = mockobject.objects[characteristic.device_path]
    if not device.connected:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.NotConnected')
    characteristic.EmitSignal(SIMULATOR_IFACE, 'Written', 'ay', [dbus.Array(value, signature='y')])


# Notifications are on for as long as one client's session holds them, as BlueZ keeps a session
# per client: a client's StopNotify, or its leaving the bus (a process that exits or is killed),
# ends its session, and the last one gone turns the pen's notifications off.
def _notifications_off(characteristic):
    characteristic.notify_sessions.clear()
    characteristic.UpdateProperties(GATT_CHARACTERISTIC_IFACE, {'Notifying': dbus.Boolean(False)})


def _end_session(characteristic, client):
    if client not in characteristic.notify_sessions:
        return
    characteristic.notify_sessions.pop(client).remove()
    if not characteristic.notify_sessions:
        _notifications_off(characteristic)


def _start_notify(characteristic, client):
    if client not in characteristic.notify_sessions:
        def on_owner(_name, _old, new):
            if not new:
                _end_session(characteristic, client)
        characteristic.notify_sessions[client] = characteristic.connection.add_signal_receiver(
            on_owner, 'NameOwnerChanged', 'org.freedesktop.DBus', 'org.freedesktop.DBus',
            '/org/freedesktop/DBus', arg0=client)
    characteristic.UpdateProperties(GATT_CHARACTERISTIC_IFACE, {'Notifying': dbus.Boolean(True)})
    greeting = getattr(characteristic, 'greeting', None)
    if greeting:
        # Sent at once, well before the subscription's answer, as a pen may do.
        characteristic.UpdateProperties(GATT_CHARACTERISTIC_IFACE, {'Value': dbus.Array(greeting, signature='y')})
        time.sleep(0.3)


def _stop_notify(characteristic, client):
    _end_session(characteristic, client)


def _client_method(characteristic, name, handler):
    '''A method of the characteristic that is told which client called it (AddMethods cannot).'''
    def method(self, sender=None):
        handler(self, str(sender))
    dbus_method = dbus.service.method(GATT_CHARACTERISTIC_IFACE, out_signature='', sender_keyword='sender')(method)
    dbus_method.__name__ = name
    dbus_method._dbus_in_signature = ''  # pylint: disable=protected-access
    dbus_method._dbus_args = []  # pylint: disable=protected-access
    characteristic.methods.setdefault(GATT_CHARACTERISTIC_IFACE, {})[name] = ('', '', None, dbus_method)


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='sssbayaybb', out_signature='s')
def AddPen(self, adapter, address, name, advertise_service, manufacturer_data, service_data, with_service, with_tx):
    '''A pen in range: it advertises its name, optionally the service UUID, manufacturer data of
    company 0x0059 and service data under the service UUID, and has, unless with_service is false,
    the NUS service with RX and (unless with_tx is false) TX. Its device appears once a discovery
    hears it (at once when one runs whose filter it passes). Returns the device's path.'''
    pen = {
        'adapter': str(adapter), 'address': str(address), 'name': str(name),
        'advertise_service': bool(advertise_service), 'manufacturer_data': list(manufacturer_data),
        'service_data': list(service_data), 'with_service': bool(with_service), 'with_tx': bool(with_tx),
        'refuse_connect': False, 'greeting': None,
    }
    adapter_obj = mockobject.objects.get('/org/bluez/' + pen['adapter'])
    if adapter_obj is None:
        raise dbus.exceptions.DBusException(f'Adapter {adapter} does not exist.',
                                            name=bluez5.BLUEZ_MOCK_IFACE + '.NoSuchAdapter')
    if adapter_obj.props[bluez5.ADAPTER_IFACE]['Discovering'] and _passes(pen, adapter_obj.discovery_filter):
        return _publish(self, pen)
    _IN_RANGE[pen['address']] = pen
    return '/org/bluez/' + pen['adapter'] + '/dev_' + pen['address'].replace(':', '_').upper()


def _publish(self, pen):
    '''The pen's device as BlueZ makes it when a discovery hears the pen.'''
    path = bluez5.AddDevice(self, pen['adapter'], pen['address'], pen['name'])
    device = mockobject.objects[path]
    device.refuse_connect = pen['refuse_connect']
    props = device.props[bluez5.DEVICE_IFACE]
    advertise_service = pen['advertise_service']
    manufacturer_data = pen['manufacturer_data']
    service_data = pen['service_data']
    with_service = pen['with_service']
    with_tx = pen['with_tx']
    if advertise_service:
        props['UUIDs'] = dbus.Array([NUS_SERVICE], signature='s', variant_level=1)
    if manufacturer_data:
        props['ManufacturerData'] = dbus.Dictionary(
            {dbus.UInt16(0x0059): dbus.Array(manufacturer_data, signature='y', variant_level=1)},
            signature='qv', variant_level=1)
    if service_data:
        props['ServiceData'] = dbus.Dictionary(
            {NUS_SERVICE: dbus.Array(service_data, signature='y', variant_level=1)}, signature='sv', variant_level=1)
    device.AddMethods(bluez5.DEVICE_IFACE, [('Connect', '', '', _connect), ('Disconnect', '', '', _disconnect)])
    if not with_service:
        props['ServicesResolved'] = dbus.Boolean(True, variant_level=1)
        return path
    service = path + '/service000c'
    self.AddObject(service, GATT_SERVICE_IFACE, {
        'UUID': dbus.String(NUS_SERVICE),
        'Device': dbus.ObjectPath(path),
        'Primary': dbus.Boolean(True),
    }, [])
    rx = service + '/char000d'
    self.AddObject(rx, GATT_CHARACTERISTIC_IFACE, {
        'UUID': dbus.String(NUS_RX),
        'Service': dbus.ObjectPath(service),
        'Value': dbus.Array([], signature='y'),
        'Flags': dbus.Array(['write', 'write-without-response'], signature='s'),
    }, [('WriteValue', 'aya{sv}', '', _write_value)])
    mockobject.objects[rx].device_path = path
    if with_tx:
        tx = service + '/char000f'
        self.AddObject(tx, GATT_CHARACTERISTIC_IFACE, {
            'UUID': dbus.String(NUS_TX),
            'Service': dbus.ObjectPath(service),
            'Value': dbus.Array([], signature='y'),
            'Notifying': dbus.Boolean(False),
            'Flags': dbus.Array(['notify'], signature='s'),
        }, [])
        tx_obj = mockobject.objects[tx]
        tx_obj.device_path = path
        tx_obj.notify_sessions = {}
        _client_method(tx_obj, 'StartNotify', _start_notify)
        _client_method(tx_obj, 'StopNotify', _stop_notify)
        if pen['greeting']:
            mockobject.objects[tx].greeting = pen['greeting']
    return path


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='say', out_signature='b')
def Notify(_self, address, value):
    '''One notification of the pen's TX characteristic; false when notifications are off or the
    pen is not connected (the bytes are lost, as over the air).'''
    found = _published(address)
    if found is None:
        return False
    path, device = found
    tx = mockobject.objects.get(path + '/service000c/char000f')
    if tx is None or not device.connected or not tx.props[GATT_CHARACTERISTIC_IFACE]['Notifying']:
        return False
    tx.UpdateProperties(GATT_CHARACTERISTIC_IFACE, {'Value': dbus.Array(value, signature='y')})
    return True


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='say', out_signature='')
def SetGreeting(_self, address, value):
    '''Bytes the pen's TX characteristic sends as soon as notifications are enabled.'''
    found = _published(address)
    if found is None:
        _IN_RANGE[address]['greeting'] = list(value)
        return
    tx = mockobject.objects.get(found[0] + '/service000c/char000f')
    if tx is not None:
        tx.greeting = list(value)


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def DropPen(_self, address):
    '''The pen goes out of range: the link is lost without a word.'''
    found = _published(address)
    if found is None:
        del _IN_RANGE[address]
        return
    _path, device = found
    tx = mockobject.objects.get(_path + '/service000c/char000f')
    if tx is not None:
        for session in tx.notify_sessions.values():
            session.remove()
        tx.notify_sessions.clear()
        tx.props[GATT_CHARACTERISTIC_IFACE]['Notifying'] = dbus.Boolean(False)
    _set_connected(device, False)


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='sb', out_signature='')
def RefuseConnect(_self, address, refuse):
    '''Whether the pen's connection attempts fail.'''
    found = _published(address)
    if found is None:
        _IN_RANGE[address]['refuse_connect'] = bool(refuse)
        return
    found[1].refuse_connect = bool(refuse)


@dbus.service.method(bluez5.BLUEZ_MOCK_IFACE, in_signature='sb', out_signature='')
def SetPowered(_self, adapter, powered):
    '''Switches the adapter on or off.'''
    adapter_obj = mockobject.objects['/org/bluez/' + adapter]
    adapter_obj.UpdateProperties(bluez5.ADAPTER_IFACE, {'Powered': dbus.Boolean(powered)})
