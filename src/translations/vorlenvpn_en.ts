<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>DialogSupport</name>
    <message numerus="yes">
        <source>Sent with the ticket: the connection log since the program started (%n line(s)) and the system information (%1).</source>
        <translation>
            <numerusform>Sent with the ticket: the connection log since the program started (%n line) and the system information (%1).</numerusform>
            <numerusform>Sent with the ticket: the connection log since the program started (%n lines) and the system information (%1).</numerusform>
        </translation>
    </message>
</context>
</TS>
