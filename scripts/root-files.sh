# What the scripts that run as root write into folders others may have
# filled (a kept chroot, in which builds ran as root; an unprivileged
# build user's home): a link planted there must not lead root's writes or
# reads anywhere else. Sourced by scripts/in-chroot and scripts/package-build.

# real_dirs BASE PATH: each folder of PATH below BASE made a real folder,
# none of them followed as a link (a link, or anything but a folder, in the
# place of one is removed, not what it points to).
real_dirs() {
  local path="$1" part parts
  IFS=/ read -ra parts <<<"$2"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    path="$path/$part"
    if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then
      rm -f -- "$path"
    fi
    [ -d "$path" ] || mkdir -- "$path"
  done
}

# put_file SOURCE FOLDER NAME: SOURCE copied to FOLDER/NAME, FOLDER being a
# real folder (see real_dirs): made beside under a fresh name and renamed
# over whatever stood there, so a link planted under NAME is replaced, not
# written through.
put_file() {
  local new
  new="$(mktemp "$2/.$3.XXXXXX")"
  cat -- "$1" >"$new"
  chmod 0644 "$new"
  mv -fT -- "$new" "$2/$3"
}

# copy_made_by USER FOLDER FILE...: each FILE, made by USER, copied into
# FOLDER; only regular files, never a link, and each read with USER's
# rights, so nothing the user could not read reaches FOLDER. Fails on the
# first that is anything else.
copy_made_by() {
  local user="$1" folder="$2" file
  shift 2
  for file in "$@"; do
    if [ -L "$file" ] || [ ! -f "$file" ]; then
      echo "not a regular file: $file" >&2
      return 1
    fi
    runuser -u "$user" -- cat -- "$file" >"$folder/$(basename -- "$file")" || return 1
  done
}

# fill_chroot ROOT TREE [OUT]: a fresh copy of TREE (without build folders
# or .git) in ROOT/srv/morvath, the host's resolv.conf in ROOT/etc, and the
# folders the run mounts on (proc, dev, and srv/out where OUT is given)
# made real folders, all without following a link inside ROOT.
fill_chroot() {
  local root="$1" tree="$2" out="${3:-}" folder
  for folder in srv etc proc dev; do real_dirs "$root" "$folder"; done
  [ -z "$out" ] || real_dirs "$root" srv/out
  rm -rf "$root/srv/morvath"
  mkdir "$root/srv/morvath"
  tar -C "$tree" --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$root/srv/morvath" -xf -
  put_file /etc/resolv.conf "$root/etc" resolv.conf 2>/dev/null || true
}
