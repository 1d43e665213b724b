#!/usr/bin/env python3
"""Checks what a Windows executable carries, read back from the binary:
the subsystem its header names (objdump -p), and its resources (wrestool):
the manifest, parsed as XML; the version resource, walked as the
VS_VERSIONINFO tree Windows reads; and the icon, whose images must be the
ones scripts/make-icon.py drew.

    check_resources.py OBJDUMP EXECUTABLE SUBSYSTEM VERSION LICENSE ICON DESCRIPTION [dpi]

SUBSYSTEM is "gui" or "console"; "dpi" at the end means the manifest must
make the program per-monitor DPI aware. Prints what it found; fails with
each difference.
"""
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
ASSEMBLY_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def resource(executable, kind, name="1"):
    result = subprocess.run(["wrestool", "-x", "--raw", "-t", kind, "-n", name, executable],
                            capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else b""


def check_subsystem(objdump, executable, subsystem):
    headers = subprocess.run([objdump, "-p", executable], capture_output=True, text=True, check=True).stdout
    line = next((l for l in headers.splitlines() if l.startswith("Subsystem")), "")
    print(line)
    wanted = "(Windows GUI)" if subsystem == "gui" else "(Windows CUI)"
    expect(line.endswith(wanted), f"the subsystem is {line!r}, not {wanted}")


def check_manifest(executable, name, version, dpi):
    data = resource(executable, "24")
    expect(data, "no manifest resource (type 24, RT_MANIFEST, id 1)")
    if not data:
        return
    root = ElementTree.fromstring(data)
    identity = root.find(f"{ASSEMBLY}assemblyIdentity")
    expect(identity is not None and identity.get("name") == f"gridview.{name}", "assemblyIdentity names another program")
    expect(identity is not None and identity.get("version") == f"{version}.0", "assemblyIdentity's version is not the project's")
    level = root.find(f".//{ASSEMBLY_V3}requestedExecutionLevel")
    expect(level is not None and level.get("level") == "asInvoker", "the execution level is not asInvoker")
    systems = [os.get("Id") for os in root.findall(f".//{COMPATIBILITY}supportedOS")]
    expect(set(systems) == set(SUPPORTED_OS), f"supportedOS lists {systems}")
    settings = root.find(f".//{ASSEMBLY_V3}windowsSettings")
    expect(settings is not None, "no windowsSettings")
    if settings is None:
        return

    def setting(namespace, key):
        element = settings.find(f"{namespace}{key}")
        return None if element is None else (element.text or "").strip()

    expect(setting(SETTINGS_2016, "longPathAware") == "true", "not longPathAware")
    # The code uses the wide calls throughout; it relies on no code page.
    expect(setting(SETTINGS_2019, "activeCodePage") is None, "an active code page is set")
    if dpi:
        expect(setting(SETTINGS_2016, "dpiAwareness") == "PerMonitorV2, PerMonitor", "dpiAwareness is not PerMonitorV2")
        expect(setting(SETTINGS_2005, "dpiAware") == "true/pm", "dpiAware is not true/pm")
    else:
        expect(setting(SETTINGS_2016, "dpiAwareness") is None, "a console program declares a DPI awareness")
    print("manifest: " + ", ".join(f"{key}={setting(namespace, key)}" for namespace, key in
                                   ((SETTINGS_2016, "dpiAwareness"), (SETTINGS_2005, "dpiAware"),
                                    (SETTINGS_2016, "longPathAware"))) +
          f", level={level.get('level') if level is not None else None}, supportedOS=" +
          ", ".join(SUPPORTED_OS.get(id, id) for id in systems))


def version_nodes(data, offset=0, end=None):
    """The VS_VERSIONINFO tree: each node is (key, value bytes, is text, children)."""
    end = len(data) if end is None else end
    nodes = []
    while offset + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_start:value_start + value_size]
        children_start = (value_start + value_size + 3) & ~3
        children = version_nodes(data, children_start, offset + length)
        nodes.append((key, value, kind == 1, children))
        offset = (offset + length + 3) & ~3
    return nodes


def check_version(executable, name, version, copyright_line, description):
    data = resource(executable, "16")
    expect(data, "no version resource (type 16, RT_VERSION)")
    if not data:
        return
    (key, fixed, _, children), = version_nodes(data)[:1]
    expect(key == "VS_VERSION_INFO", f"the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    expect(signature == 0xFEEF04BD, "no VS_FIXEDFILEINFO")
    numbers = [int(part) for part in version.split(".")] + [0]
    wanted_ms, wanted_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    expect((file_ms, file_ls) == (wanted_ms, wanted_ls), "the fixed file version is not the project's")
    expect((product_ms, product_ls) == (wanted_ms, wanted_ls), "the fixed product version is not the project's")
    strings = {}
    for child_key, _, _, tables in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, entries in tables:
                expect(table_key.upper() == "040904B0", f"the strings are for {table_key}, not US English in Unicode")
                for entry_key, value, _, _ in entries:
                    strings[entry_key] = value.decode("utf-16-le").rstrip("\0")
    wanted = {
        "CompanyName": "gridview maintainers",
        "FileDescription": description,
        "FileVersion": version,
        "InternalName": name,
        "LegalCopyright": copyright_line,
        "OriginalFilename": f"{name}.exe",
        "ProductName": "gridview",
        "ProductVersion": version,
    }
    for field, value in wanted.items():
        expect(strings.get(field) == value, f"{field} is {strings.get(field)!r}, not {value!r}")
    print("version: " + "; ".join(f"{field}={strings.get(field)}" for field in wanted))


def icon_images(ico):
    count, = struct.unpack_from("<H", ico, 4)
    images = {}
    for index in range(count):
        width, _, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
        images[width or 256] = (bits, ico[offset:offset + size])
    return images


def check_icon(executable, icon_path):
    group = resource(executable, "14")
    expect(group, "no icon group (type 14, RT_GROUP_ICON)")
    if not group:
        return
    with open(icon_path, "rb") as drawn:
        wanted = icon_images(drawn.read())
    count, = struct.unpack_from("<H", group, 4)
    found = {}
    for index in range(count):
        width, _, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        found[width or 256] = (bits, resource(executable, "3", str(image_id)))
    expect(sorted(found) == [16, 32, 48], f"the icon's sizes are {sorted(found)}")
    for size, (bits, image) in found.items():
        expect(bits == 32, f"the {size} px icon has {bits} bits a pixel")
        expect(size in wanted and image == wanted[size][1], f"the {size} px icon is not the one make-icon.py drew")
    print("icon: " + ", ".join(f"{size}x{size} {found[size][0]}-bit" for size in sorted(found)))


def main():
    if len(sys.argv) not in (8, 9):
        sys.exit(__doc__)
    objdump, executable, subsystem, version, license_path, icon, description = sys.argv[1:8]
    dpi = len(sys.argv) == 9 and sys.argv[8] == "dpi"
    name = executable.rsplit("/", 1)[-1].removesuffix(".exe")
    with open(license_path, encoding="utf-8") as license_file:
        copyright_line = next(line.strip() for line in license_file if line.startswith("Copyright"))
    print(f"{name}.exe:")
    check_subsystem(objdump, executable, subsystem)
    check_manifest(executable, name, version, dpi)
    check_version(executable, name, version, copyright_line, description)
    check_icon(executable, icon)
    for problem in problems:
        print("problem: " + problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
