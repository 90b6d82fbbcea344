#!/usr/bin/env python3
"""Writes the WiX source of Lumetra's Windows installer, for wixl, from the packed folder:

    scripts/windows_msi.py PACKAGE-FOLDER VERSION ICON OUTPUT.wxs

The installer is per user and needs no administrator: every file of the folder goes into
%LOCALAPPDATA%\\Programs\\Lumetra, a shortcut "Lumetra" into the user's Start menu, starting
lumetra.exe in that folder (where demo.csv is, and where the program, as in the portable
folder, keeps settings.ini, data.csv and the snapshots). Windows lists it under the installed
apps; its uninstall removes every file and folder it made. What the program wrote there
(settings.ini, data.csv, the snapshots) is the user's and stays.

Each folder is one component whose key is a value under HKCU\\Software\\Lumetra, as a
component in a user's profile must have; the components' codes come from their folders'
names, so that a later version replaces the same components; installing a later version
removes an earlier one (a major upgrade), and an earlier one is refused over a later.
"""

import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

# The one code of every version of the product: a new one replaces the old.
UPGRADE_CODE = "36c4175a-4eb6-487a-9b75-f89943cd13a9"
REGISTRY_KEY = "Software\\Lumetra\\Installer"


def ident(prefix, relative):
    """An identifier for the installer's tables: letters, digits, "_" and "."."""
    clean = "".join(c if c.isalnum() and c.isascii() or c in "_." else "_" for c in relative)
    return ("%s_%s" % (prefix, clean))[:60] + "_%08x" % (uuid.uuid5(uuid.NAMESPACE_URL,
                                                                       relative).int & 0xFFFFFFFF)


def component_guid(relative):
    return str(uuid.uuid5(uuid.UUID(UPGRADE_CODE), "component:" + relative)).upper()


def msi_version(version):
    """Three numbers for the installer: its upgrades compare only those."""
    parts = (version.split(".") + ["0", "0"])[:3]
    return ".".join(str(int(p)) for p in parts)


def folder_xml(package, relative, depth, lines):
    """The folder's files as one component, then its subfolders, depth levels in."""
    here = os.path.join(package, relative) if relative else package
    names = sorted(os.listdir(here))
    files = [n for n in names if os.path.isfile(os.path.join(here, n))]
    folders = [n for n in names if os.path.isdir(os.path.join(here, n))]
    pad = "  " * depth
    key = relative or "."
    lines.append("%s<Component Id=%s Guid=%s Win64=\"yes\">" % (
        pad, quoteattr(ident("cmp", key)), quoteattr(component_guid(key))))
    lines.append("%s  <RegistryValue Root=\"HKCU\" Key=%s Name=%s Type=\"integer\" Value=\"1\" "
                 "KeyPath=\"yes\"/>" % (pad, quoteattr(REGISTRY_KEY), quoteattr(key)))
    for name in files:
        rel = os.path.join(relative, name) if relative else name
        lines.append("%s  <File Id=%s Name=%s Source=%s/>" % (
            pad, quoteattr(ident("file", rel)), quoteattr(name),
            quoteattr(os.path.join(package, rel))))
    lines.append("%s  <RemoveFolder Id=%s On=\"uninstall\"/>" % (pad, quoteattr(ident("rm", key))))
    lines.append("%s</Component>" % pad)
    for name in folders:
        rel = os.path.join(relative, name) if relative else name
        lines.append("%s<Directory Id=%s Name=%s>" % (pad, quoteattr(ident("dir", rel)),
                                                       quoteattr(name)))
        folder_xml(package, rel, depth + 1, lines)
        lines.append("%s</Directory>" % pad)


def wxs(package, version, icon):
    files = []
    folder_xml(package, "", 5, files)
    components = []
    for line in files:
        stripped = line.strip()
        if stripped.startswith("<Component "):
            components.append(stripped.split('"')[1])
    refs = "\n".join("      <ComponentRef Id=%s/>" % quoteattr(c) for c in components)
    return """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Lumetra" Language="1033" Version={version} Manufacturer="Lumetra"
           UpgradeCode={upgrade}>
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser" Manufacturer="Lumetra"
             Description="Lumetra {shown}" Comments="Plots integer readings as a live line chart"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of Lumetra is installed."/>
    <Media Id="1" Cabinet="lumetra.cab" EmbedCab="yes"/>
    <Icon Id="lumetra.ico" SourceFile={icon}/>
    <Property Id="ARPPRODUCTICON" Value="lumetra.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Property Id="MSIINSTALLPERUSER" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="UserProgramsFolder" Name="Programs">
          <Directory Id="INSTALLDIR" Name="Lumetra">
{files}
          </Directory>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Component Id="cmp_shortcut" Guid={shortcut_guid} Win64="yes">
          <Shortcut Id="lumetra_shortcut" Name="Lumetra" Description="Lumetra {shown}"
                    Target="[INSTALLDIR]lumetra.exe" WorkingDirectory="INSTALLDIR"/>
          <RegistryValue Root="HKCU" Key={key} Name="shortcut" Type="integer" Value="1"
                         KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Lumetra" Title="Lumetra" Level="1">
{refs}
      <ComponentRef Id="cmp_shortcut"/>
    </Feature>
  </Product>
</Wix>
""".format(version=quoteattr(msi_version(version)), upgrade=quoteattr(UPGRADE_CODE.upper()),
           shown=version, icon=quoteattr(icon), files="\n".join(files),
           shortcut_guid=quoteattr(component_guid("shortcut")), key=quoteattr(REGISTRY_KEY),
           refs=refs)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    package, version, icon, output = sys.argv[1:]
    # wixl takes the files' paths from the folder it runs in, which is the source's.
    output, package, icon = (os.path.abspath(p) for p in (output, package, icon))
    os.chdir(os.path.dirname(output))
    with open(output, "w", encoding="utf-8") as f:
        f.write(wxs(os.path.relpath(package), version, os.path.relpath(icon)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
