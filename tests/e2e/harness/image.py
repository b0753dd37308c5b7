"""Guest images: the kernel's driver modules and an uncompressed cpio initramfs.

The initramfs holds busybox, GNU ls and grep (or busybox's, on request), dash
as /bin/sh (what a Debian host gives its scripts), the program and the helper with their shared libraries, the driver
modules in load order, and /init. A second, small cpio archive per boot holds
that boot's job; the kernel unpacks both when they are concatenated.
"""

import lzma
import os
import shutil
import stat
import struct
import subprocess

# The drivers the guest needs; their dependencies are added from the modules'
# own depends= fields. scsi_debug is loaded last and separately (see /init).
WANTED_MODULES = ["ahci", "sd_mod", "sg", "nvme", "loop", "scsi_debug"]
LATE_MODULES = {"scsi_debug"}

HERE = os.path.dirname(os.path.abspath(__file__))
GUEST_DIR = os.path.join(os.path.dirname(HERE), "guest")


class ImageError(Exception):
    pass


def module_name(filename):
    base = os.path.basename(filename)
    for suffix in (".ko.xz", ".ko.zst", ".ko.gz", ".ko"):
        if base.endswith(suffix):
            base = base[: -len(suffix)]
            break
    return base.replace("-", "_")


def read_module(path):
    if path.endswith(".xz"):
        with lzma.open(path) as f:
            return f.read()
    if path.endswith(".zst"):
        return subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout
    if path.endswith(".gz"):
        import gzip
        with gzip.open(path) as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


def elf_section(data, wanted):
    """The bytes of the named section of a 64-bit little-endian ELF file."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ImageError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(i):
        return struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)

    names = header(shstrndx)
    names_off, names_size = names[4], names[5]
    for i in range(shnum):
        h = header(i)
        start = names_off + h[0]
        end = data.index(b"\0", start, names_off + names_size)
        if data[start:end].decode() == wanted:
            return data[h[4]: h[4] + h[5]]
    return b""


def modinfo(data):
    fields = {}
    for entry in elf_section(data, ".modinfo").split(b"\0"):
        if b"=" in entry:
            key, value = entry.decode(errors="replace").split("=", 1)
            fields.setdefault(key, []).append(value)
    return fields


def prepare_modules(kernel_dir, out_dir):
    """Writes the wanted modules and their dependencies, uncompressed, to
    out_dir as NAME.ko, and returns the load order (late modules excluded)."""
    module_roots = [os.path.join(kernel_dir, "lib", "modules", d)
                    for d in os.listdir(os.path.join(kernel_dir, "lib", "modules"))]
    if not module_roots:
        raise ImageError(f"no lib/modules in {kernel_dir}")
    root = module_roots[0]
    files = {}
    for dirpath, _, filenames in os.walk(os.path.join(root, "kernel")):
        for f in filenames:
            if ".ko" in f:
                files[module_name(f)] = os.path.join(dirpath, f)
    builtin = set()
    builtin_list = os.path.join(root, "modules.builtin")
    if os.path.exists(builtin_list):
        with open(builtin_list) as f:
            builtin = {module_name(line.strip()) for line in f if line.strip()}

    os.makedirs(out_dir, exist_ok=True)
    order, loading, done = [], set(), set()

    def visit(name):
        name = name.replace("-", "_")
        if name in done:
            return
        if name in loading:
            raise ImageError(f"module dependency cycle at {name}")
        if name not in files:
            if name in builtin:
                done.add(name)
                return
            raise ImageError(f"module {name} is neither in the package nor built in")
        loading.add(name)
        data = read_module(files[name])
        depends = [d for d in modinfo(data).get("depends", [""])[0].split(",") if d]
        for dep in depends:
            visit(dep)
        with open(os.path.join(out_dir, name + ".ko"), "wb") as f:
            f.write(data)
        loading.discard(name)
        done.add(name)
        order.append(name)

    for m in WANTED_MODULES:
        visit(m)
    return [m for m in order if m not in LATE_MODULES]


def shared_libraries(binary):
    """Absolute paths of the shared libraries and the ELF interpreter that
    the binary loads, as ldd reports them."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True)
    if out.returncode != 0:
        if "not a dynamic executable" in (out.stdout + out.stderr):
            return []
        raise ImageError(f"ldd {binary} failed: {out.stderr.strip()}")
    libs = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if "=>" in line:
            target = line.split("=>", 1)[1].strip().split(" ")[0]
            if target.startswith("/"):
                libs.append(target)
            elif "not found" in line:
                raise ImageError(f"{binary}: {line}")
        elif line.startswith("/"):
            libs.append(line.split(" ")[0])
    return libs


class Cpio:
    """Writer of an uncompressed "newc" cpio archive, as the kernel reads it."""

    def __init__(self, path):
        self.file = open(path, "wb")
        self.ino = 1000
        self.seen = set()

    def _entry(self, name, mode, data=b"", nlink=1):
        name = name.lstrip("/")
        self.ino += 1
        namez = name.encode() + b"\0"
        header = "070701" + "".join(f"{v:08X}" for v in (
            self.ino, mode, 0, 0, nlink, 0, len(data), 0, 0, 0, 0, len(namez), 0))
        self.file.write(header.encode() + namez)
        self.file.write(b"\0" * ((4 - (110 + len(namez)) % 4) % 4))
        self.file.write(data)
        self.file.write(b"\0" * ((4 - len(data) % 4) % 4))

    def directory(self, name):
        name = name.strip("/")
        parts = name.split("/")
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i])
            if d and d not in self.seen:
                self.seen.add(d)
                self._entry(d, stat.S_IFDIR | 0o755, nlink=2)

    def _parent(self, name):
        parent = os.path.dirname(name.strip("/"))
        if parent:
            self.directory(parent)

    def data(self, name, data, mode=0o644):
        self._parent(name)
        self.seen.add(name.strip("/"))
        self._entry(name, stat.S_IFREG | mode, data)

    def file_from(self, name, source, mode=None):
        with open(source, "rb") as f:
            data = f.read()
        if mode is None:
            mode = 0o755 if os.access(source, os.X_OK) else 0o644
        self.data(name, data, mode)

    def symlink(self, name, target):
        self._parent(name)
        self.seen.add(name.strip("/"))
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def close(self):
        self._entry("TRAILER!!!", 0)
        self.file.write(b"\0" * ((512 - self.file.tell() % 512) % 512))
        self.file.close()


def busybox_applets(busybox):
    out = subprocess.run([busybox, "--list-full"], capture_output=True, text=True, check=True)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def build_base_image(path, *, busybox, modules_dir, module_order, program, helper, gnu_tools=True):
    """Writes the boot-independent part of the initramfs. Without gnu_tools, ls
    and grep are busybox's applets too (the guest of a small system)."""
    cpio = Cpio(path)
    for d in ("proc", "sys", "dev", "tmp", "e2e", "etc/e2e", "lib/modules", "root", "run",
              "usr/bin", "usr/sbin", "bin", "sbin"):
        cpio.directory(d)
    cpio.file_from("/bin/busybox", busybox, 0o755)
    gnu = {"ls": shutil.which("ls"), "grep": shutil.which("grep"), "dash": shutil.which("dash")}
    if not gnu_tools:
        del gnu["ls"], gnu["grep"]
    for tool, where in gnu.items():
        if not where:
            raise ImageError(f"{tool} is not installed on the host")
    # GNU ls and grep (unless busybox's are asked for) and dash as /bin/sh, where a
    # Debian host has them; busybox for the rest.
    own = {"/bin/ls", "/bin/grep", "/bin/sh", "/bin/dash", "/usr/bin/ls", "/usr/bin/grep"}
    for applet in busybox_applets(busybox):
        applet = "/" + applet.lstrip("/")
        if applet in own or os.path.basename(applet) in ("ls", "grep", "sh", "egrep", "fgrep"):
            if gnu_tools or os.path.basename(applet) not in ("ls", "grep", "egrep", "fgrep"):
                continue
        if applet.startswith("/usr/") or applet.startswith("/sbin/") or applet.startswith("/bin/"):
            if applet.strip("/") not in cpio.seen:
                cpio.symlink(applet, "/bin/busybox")
    if gnu_tools:
        cpio.file_from("/bin/ls", os.path.realpath(gnu["ls"]), 0o755)
        cpio.file_from("/bin/grep", os.path.realpath(gnu["grep"]), 0o755)
    cpio.file_from("/bin/dash", os.path.realpath(gnu["dash"]), 0o755)
    cpio.symlink("/bin/sh", "dash")
    if gnu_tools:
        cpio.symlink("/usr/bin/ls", "/bin/ls")
        cpio.symlink("/usr/bin/grep", "/bin/grep")
    cpio.file_from("/usr/bin/corvane", program, 0o755)
    cpio.file_from("/usr/bin/e2e-helper", helper, 0o755)

    libs = set()
    for binary in list(gnu.values()) + [program, helper]:
        libs.update(shared_libraries(binary))
    for lib in sorted(libs):
        cpio.file_from(lib, os.path.realpath(lib), 0o755)

    for name in os.listdir(modules_dir):
        cpio.file_from("/lib/modules/" + name, os.path.join(modules_dir, name), 0o644)
    cpio.data("/etc/e2e/modules.order", ("\n".join(module_order) + "\n").encode())
    cpio.file_from("/init", os.path.join(GUEST_DIR, "init"), 0o755)
    cpio.data("/etc/passwd", b"root:x:0:0:root:/root:/bin/sh\n")
    cpio.data("/etc/group", b"root:x:0:\n")
    cpio.close()


def build_job_image(path, job_conf, job_script, drives_conf):
    cpio = Cpio(path)
    cpio.data("/e2e/job.conf", job_conf.encode())
    cpio.data("/e2e/job.sh", job_script.encode())
    cpio.data("/e2e/drives.conf", drives_conf.encode())
    cpio.close()


def build_helper(out):
    source = os.path.join(GUEST_DIR, "e2e-helper.c")
    if os.path.exists(out) and os.path.getmtime(out) >= os.path.getmtime(source):
        return out
    cc = shutil.which("gcc") or shutil.which("cc")
    if not cc:
        raise ImageError("no C compiler to build the guest helper")
    result = subprocess.run([cc, "-static", "-O2", "-Wall", "-Wextra", "-Werror", "-o", out + ".tmp", source],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise ImageError("building the guest helper failed:\n" + result.stderr)
    os.replace(out + ".tmp", out)
    return out
