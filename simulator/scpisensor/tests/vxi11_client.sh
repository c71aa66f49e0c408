#!/usr/bin/env bash
# An independent VXI-11 client asks kvn-sensor-sim for the simulated
# sensor's identity over VXI-11 (portmapper on port 111 of a loopback
# address, which needs root). Exit 77: the client or the rights are missing.
#   vxi11_client.sh <kvn-sensor-sim> lxi|pyvisa
set -u
sim=$1
client=$2
case "$client" in
  lxi)
    command -v lxi >/dev/null || { echo "skipped: lxi-tools is not installed"; exit 77; }
    first=3 ;;
  pyvisa)
    /usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null \
      || { echo "skipped: python3-pyvisa-py is not installed"; exit 77; }
    first=4 ;;
  *) echo "unknown client $client" >&2; exit 2 ;;
esac

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Another run may hold the address: a few others of 127.0.0.0/8 will do.
address=
for last in "$first" $((first + 40)) $((first + 80)); do
  "$sim" --vxi11="127.0.0.$last" --serial=200321 >"$work/sim" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    grep -q '^ready' "$work/sim" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if grep -q '^ready' "$work/sim"; then
    address="127.0.0.$last"
    break
  fi
  wait "$pid" 2>/dev/null
  pid=
done
if [ -z "$address" ]; then
  cat "$work/sim"
  if grep -q 'Permission denied' "$work/sim"; then
    echo "skipped: serving port 111 needs root"
    exit 77
  fi
  exit 1
fi

case "$client" in
  lxi) reply=$(timeout 30 lxi scpi -a "$address" '*IDN?' 2>&1) ;;
  pyvisa)
    reply=$(timeout 30 /usr/bin/python3 - "$address" 2>&1 <<'PY'
import sys
import pyvisa
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP0::%s::INSTR" % sys.argv[1])
inst.timeout = 5000
print(inst.query("*IDN?").strip())
inst.close()
PY
) ;;
esac
echo "$client at $address: $reply"
case "$reply" in
  *"Velda&Kornish,WMX-Z51,1234.5678k02/200321,"*) exit 0 ;;
  *) exit 1 ;;
esac
