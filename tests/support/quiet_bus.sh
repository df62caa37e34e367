# Sourced by tests that need a session bus on which nothing is started on
# demand (no real desktop portal, no accessibility bus): only what the test
# itself puts there answers.
#   quiet_bus DIR   starts dbus-daemon listening on $XDG_RUNTIME_DIR/bus, its
#                   configuration and log in DIR; sets bus_pid and exports
#                   DBUS_SESSION_BUS_ADDRESS; returns once the socket is there
quiet_bus() {
  local dir=$1
  cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile > "$dir/dbus.log" 2>&1 &
  bus_pid=$!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  local _
  for _ in $(seq 1 200); do
    [ -S "$XDG_RUNTIME_DIR/bus" ] && return 0
    sleep 0.05
  done
  echo "quiet_bus: dbus-daemon did not start" >&2
  cat "$dir/dbus.log" >&2
  return 1
}
