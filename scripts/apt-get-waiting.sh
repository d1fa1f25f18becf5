# Sourced by the scripts that run apt-get. apt_get ARGS... runs apt-get (as root, or through
# sudo) and waits for apt's locks when another apt process holds them (unattended upgrades on a
# machine just booted, an install in another terminal) instead of failing at once: dpkg's locks
# through apt's own DPkg::Lock::Timeout, the package lists' lock (which apt-get update takes
# and which that option does not cover) by trying again every few seconds. It gives up after
# TN_APT_LOCK_WAIT seconds (default 900) with apt's own message.
apt_get() {
  local limit=${TN_APT_LOCK_WAIT:-900} start=$SECONDS told=0 rc err
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  err=$(mktemp)
  while :; do
    rc=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$limit" "$@" 2>"$err" || rc=$?
    if ((rc != 0)) && grep -q -E 'Could not get lock|Unable to lock' "$err" &&
       ((SECONDS - start < limit)); then
      if ((!told)); then
        echo "apt-get: another process holds apt's lock; waiting for it (up to ${limit} s)" >&2
        told=1
      fi
      sleep 5
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$rc"
  done
}
