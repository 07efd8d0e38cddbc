<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The program's own English texts. Built into the program as the fallback catalogue, and
     installed as the catalogue of the C locale; "r4" is a key whose text only this file gives. -->
<TS version="2.1" language="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>r4</source>
        <translation>Tarvolin shares a folder or a single file of this computer with web browsers, WebDAV clients and the Tarvolin Java client, over HTTP or HTTPS.</translation>
    </message>
</context>
</TS>
