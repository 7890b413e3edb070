"""The Debian packages that the trainers count, fetched by version and checked by checksum.

script/training-inputs.txt names each package, its version, its SHA-256 and its path in
Debian's archive. The packages are fetched once into a cache (build/training-inputs, or
the folder that VEMOR_TRAINING_CACHE names), checked, and unpacked there into one tree per
group: the trainers read that tree, never what is installed on the machine, so that every
machine trains the same models.

The archive is tried first (deb.debian.org keeps a stable release's packages for as long as
the release lasts), then snapshot.debian.org, which keeps every version ever published.
"""

import hashlib
import io
import os
import shutil
import sys
import tarfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "training-inputs.txt")
DEFAULT_CACHE = os.path.join(os.path.dirname(HERE), "build", "training-inputs")
# Where a path of the list is found: the archive and the security archive, each as served
# now and as snapshot.debian.org keeps it on the day the models were trained.
SNAPSHOT = "20250520T000000Z"
MIRRORS = {
    "debian": [
        "http://deb.debian.org/debian/",
        "https://snapshot.debian.org/archive/debian/%s/" % SNAPSHOT,
    ],
    "debian-security": [
        "http://deb.debian.org/debian-security/",
        "https://snapshot.debian.org/archive/debian-security/%s/" % SNAPSHOT,
    ],
}


class Package:
    def __init__(self, group, name, version, sha256, path):
        self.group = group
        self.name = name
        self.version = version
        self.sha256 = sha256
        self.path = path

    @property
    def archive(self):
        # Debian's security updates live under pool/updates/ of their own archive.
        return "debian-security" if self.path.startswith("pool/updates/") else "debian"

    @property
    def file_name(self):
        return os.path.basename(self.path)


def packages(group=None):
    """The list's packages, of one group or all, in the list's order."""
    out = []
    with open(LIST, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 5:
                sys.exit("training-inputs.txt: a line needs five fields: %s" % line)
            package = Package(*fields)
            if group is None or package.group == group:
                out.append(package)
    return out


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def download(package, target):
    """Fetches a package into target from the first mirror that has it."""
    errors = []
    for mirror in MIRRORS[package.archive]:
        url = mirror + package.path
        try:
            with urllib.request.urlopen(url, timeout=120) as response:
                data = response.read()
        except (urllib.error.URLError, OSError) as error:
            errors.append("%s: %s" % (url, error))
            continue
        partial = target + ".part"
        with open(partial, "wb") as f:
            f.write(data)
        os.replace(partial, target)
        return
    sys.exit("training inputs: cannot fetch %s %s:\n  %s" % (
        package.name, package.version, "\n  ".join(errors)))


def fetched(package, debs):
    """The path of a package in the cache, fetched if it is missing; its checksum checked."""
    path = os.path.join(debs, package.file_name)
    if not os.path.isfile(path) or sha256_of(path) != package.sha256:
        print("training inputs: fetching %s %s" % (package.name, package.version),
              file=sys.stderr)
        download(package, path)
    got = sha256_of(path)
    if got != package.sha256:
        os.remove(path)
        sys.exit("training inputs: %s %s has SHA-256 %s, the list says %s" % (
            package.name, package.version, got, package.sha256))
    return path


def data_tar(deb):
    """The data archive of a .deb (an ar archive), opened."""
    with open(deb, "rb") as f:
        blob = f.read()
    if blob[:8] != b"!<arch>\n":
        sys.exit("training inputs: %s is not a Debian package" % deb)
    at = 8
    while at + 60 <= len(blob):
        header = blob[at:at + 60]
        name = header[:16].decode("ascii").strip().rstrip("/")
        size = int(header[48:58].decode("ascii").strip())
        if name.startswith("data.tar"):
            return tarfile.open(fileobj=io.BytesIO(blob[at + 60:at + 60 + size]), mode="r:*")
        at += 60 + size + (size & 1)
    sys.exit("training inputs: %s has no data archive" % deb)


def unpack(deb, tree):
    """Unpacks what a package ships under /usr/share into tree (the trainers read nothing
    else): directories, files, and the links that stay within usr/share."""
    with data_tar(deb) as archive:
        members = {os.path.normpath(m.name): m for m in archive.getmembers()}
        for name, member in members.items():
            if not name.startswith("usr/share/"):
                continue
            path = os.path.join(tree, name)
            if member.isdir():
                os.makedirs(path, exist_ok=True)
                continue
            if member.issym():
                target = os.path.normpath(os.path.join(os.path.dirname(name), member.linkname))
                if os.path.isabs(member.linkname) or not target.startswith("usr/share/"):
                    continue
                os.makedirs(os.path.dirname(path), exist_ok=True)
                os.symlink(member.linkname, path)
                continue
            if member.islnk():  # a hard link: the file it names, written again
                member = members.get(os.path.normpath(member.linkname))
                if member is None or not member.isfile():
                    continue
            if not member.isfile():
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with archive.extractfile(member) as source, open(path, "wb") as f:
                shutil.copyfileobj(source, f)


def unpacked(chosen, name):
    """The folder (standing for /) into which the packages chosen are unpacked, each
    checked; made anew whenever one of them changes."""
    cache = os.environ.get("VEMOR_TRAINING_CACHE", DEFAULT_CACHE)
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    stamp = hashlib.sha256(
        "".join("%s %s\n" % (p.file_name, p.sha256) for p in chosen).encode()
    ).hexdigest()[:16]
    root = os.path.join(cache, "%s-%s" % (name, stamp))
    done = os.path.join(root, ".unpacked")
    paths = [fetched(p, debs) for p in chosen]
    if not os.path.isfile(done):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        for path in paths:
            unpack(path, root)
        with open(done, "w", encoding="utf-8") as f:
            f.write("".join("%s\n" % p.file_name for p in chosen))
    return root


def tree(group):
    """One folder (standing for /) with every package of a group unpacked in it."""
    chosen = packages(group)
    if not chosen:
        sys.exit("training inputs: no packages of the group %s" % group)
    return unpacked(chosen, group)


def package_tree(name):
    """A folder (standing for /) with one package of the list unpacked in it."""
    chosen = [p for p in packages() if p.name == name]
    if len(chosen) != 1:
        sys.exit("training inputs: the list has no package %s" % name)
    return unpacked(chosen, name)
