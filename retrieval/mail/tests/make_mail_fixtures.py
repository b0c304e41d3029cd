#!/usr/bin/env python3
"""Writes the mail stores the mail tests read: every letter is made here.

usage: make_mail_fixtures.py OUTPUT_FOLDER

OUTPUT_FOLDER/
  thunderbird/   a home with a Thunderbird installation (two profiles; the
                 installation's default one holds Inbox, its subfolder
                 Projects, Archives/2023, Sent, an empty Trash and an IMAP
                 account) and a ~/Maildir beside it
  evolution/     a home with Evolution's local Maildir++ store and a ~/Maildir
  fallback/      a home whose Thunderbird profile holds no mail, and a ~/Maildir
  kmail/         a home with KMail's local-mail folders
  spool          one mbox file, as a mail spool

Thunderbird's files end their lines with CR LF, the Maildir files with LF.
Times are UTC.
"""
import base64
import os
import quopri
import shutil
import sys
from email.header import Header
from urllib.parse import quote


def encoded(text, charset):
    return Header(text, charset).encode()


def letter(headers, body, crlf=False):
    """Header fields (name, value) and a body (bytes) as message bytes."""
    lines = [("%s: %s" % (n, v)).encode("ascii") for n, v in headers]
    raw = b"\n".join(lines) + b"\n\n" + body
    if crlf:
        raw = raw.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return raw


def mbox(path, messages, envelope_times, crlf=False):
    """An mbox file: a "From " line before every message, body lines that
    would read as one quoted with ">", a blank line after every message."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    nl = b"\r\n" if crlf else b"\n"
    out = b""
    for message, when in zip(messages, envelope_times):
        out += b"From - " + when.encode() + nl
        for line in message.splitlines(keepends=True):
            if line.lstrip(b">").startswith(b"From "):
                line = b">" + line
            out += line
        if not out.endswith(b"\n"):
            out += nl
        out += nl
    with open(path, "wb") as f:
        f.write(out)


def maildir(path, files):
    """A Maildir: `files` maps "cur/NAME" or "new/NAME" to message bytes."""
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(path, sub), exist_ok=True)
    for name, message in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(message)


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


ME = "Me <me@example.org>"
PETROV = "%s <petrov@example.ru>" % encoded("Пётр Петров", "koi8-r")


def received(when):
    return ("Received", "from mx.example.ru by mx.example.org; " + when)


# --- the letters of Thunderbird's Inbox, in stored order -----------------
koi8 = letter([
    ("Return-Path", "<petrov@example.ru>"),
    received("Mon, 04 Mar 2024 09:06:10 +0000"),
    ("From", PETROV), ("To", ME),
    ("Subject", encoded("Отчёт о ремонте", "koi8-r")),
    ("Date", "Mon, 04 Mar 2024 09:05:00 +0000"),
    ("X-Mozilla-Status", "0001"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "text/plain; charset=koi8-r"),
    ("Content-Transfer-Encoding", "8bit")],
    "Садовники поливали яблони у реки.\nFrom the garden, with love.\n>From a quoted line.\n"
    .encode("koi8-r"), crlf=True)

cp1251_qp = letter([
    received("Tue, 05 Mar 2024 08:00:00 +0000"),
    ("From", "Anna <anna@example.org>"), ("To", ME),
    ("Subject", encoded("Счёт за март", "utf-8")),
    ("Date", "Tue, 05 Mar 2024 07:59:00 +0000"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "text/plain; charset=windows-1251"),
    ("Content-Transfer-Encoding", "quoted-printable")],
    quopri.encodestring("Оплатите счёт до пятницы, пожалуйста.\n".encode("cp1251")), crlf=True)

utf8_qp = letter([
    received("Wed, 06 Mar 2024 12:00:00 +0000"),
    ("From", "Boris <boris@example.org>"), ("To", ME),
    ("Subject", "Quoted printable"),
    ("Date", "Wed, 06 Mar 2024 11:30:00 +0000"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "text/plain; charset=utf-8"),
    ("Content-Transfer-Encoding", "quoted-printable")],
    quopri.encodestring("Лодочники пели старые песни.\n".encode("utf-8")), crlf=True)

utf8_b64 = letter([
    received("Thu, 07 Mar 2024 12:00:00 +0000"),
    ("From", "Boris <boris@example.org>"), ("To", ME),
    ("Subject", "Base64"),
    ("Date", "Thu, 07 Mar 2024 11:30:00 +0000"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "text/plain; charset=\"UTF-8\""),
    ("Content-Transfer-Encoding", "base64")],
    base64.encodebytes("Мельница стояла на берегу.\n".encode("utf-8")), crlf=True)

html_only = letter([
    received("Fri, 08 Mar 2024 12:00:00 +0000"),
    ("From", "News <news@example.org>"), ("To", ME),
    ("Subject", "HTML only"),
    ("Date", "Fri, 08 Mar 2024 11:30:00 +0000"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "multipart/alternative; boundary=\"alt\"")],
    b"--alt\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
    + base64.encodebytes("<html><head><title>Letter page</title><style>p{}</style></head>"
                         "<body><p>Привет,&nbsp;мир!</p><p>Fish &amp; chips</p>"
                         "<script>var hidden = 1;</script></body></html>".encode("utf-8"))
    + b"--alt--\n", crlf=True)

attachments = letter([
    received("Sat, 09 Mar 2024 12:00:00 +0000"),
    ("From", "Anna <anna@example.org>"), ("To", ME),
    ("Subject", "Files"),
    ("Date", "Sat, 09 Mar 2024 11:30:00 +0000"),
    ("MIME-Version", "1.0"),
    ("Content-Type", "multipart/mixed; boundary=\"mix\"")],
    b"--mix\nContent-Type: text/plain; charset=us-ascii\n\nTwo files attached.\n"
    b"--mix\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
    b"Content-Disposition: attachment; filename*=utf-8''" + quote("отчёт.pdf").encode() + b"\n\n"
    + base64.encodebytes(b"%PDF-1.4 not really") +
    b"--mix\nContent-Type: text/csv; name=\"data.csv\"\nContent-Disposition: attachment\n\n"
    b"a,b\n1,2\n--mix--\n", crlf=True)

same_name = letter([
    received("Sun, 10 Mar 2024 12:00:00 +0000"),
    ("From", "\"ivan@example.org\" <ivan@example.org>"), ("To", ME),
    ("Subject", "Plain address"),
    ("Date", "Sun, 10 Mar 2024 11:30:00 +0000")],
    b"Nothing but an address.\n", crlf=True)

deleted = letter([
    received("Sun, 10 Mar 2024 13:00:00 +0000"),
    ("From", "Spam <spam@example.com>"), ("To", ME),
    ("Subject", "Removed"),
    ("Date", "Sun, 10 Mar 2024 12:59:00 +0000"),
    ("X-Mozilla-Status", "0009")],
    b"Deleted but not yet compacted away.\n", crlf=True)

calendar = letter([
    received("Mon, 11 Mar 2024 13:00:00 +0000"),
    ("From", "Calendar <cal@example.org>"), ("To", ME),
    ("Subject", "Meeting"),
    ("Date", "Mon, 11 Mar 2024 12:59:00 +0000"),
    ("Content-Type", "text/calendar; method=REQUEST; charset=utf-8")],
    b"BEGIN:VCALENDAR\nEND:VCALENDAR\n", crlf=True)

sent = letter([
    ("From", ME),
    ("To", PETROV),
    ("Cc", "anna@example.org"),
    ("Subject", encoded("Re: Отчёт о ремонте", "utf-8")),
    ("Date", "Tue, 05 Mar 2024 10:15:00 +0000"),
    ("X-Mozilla-Status", "0001"),
    ("Content-Type", "text/plain; charset=utf-8"),
    ("Content-Transfer-Encoding", "8bit")],
    "Спасибо, отчёт получил.\n".encode("utf-8"), crlf=True)

# No charset declared: UTF-8 known by its bytes.
project = letter([
    received("Tue, 12 Mar 2024 09:00:00 +0000"),
    ("From", "Boris <boris@example.org>"), ("To", ME),
    ("Subject", "Project plan"),
    ("Date", "Tue, 12 Mar 2024 08:00:00 +0000")],
    "План работ на весну.\n".encode("utf-8"), crlf=True)

archived = letter([
    received("Fri, 01 Dec 2023 09:00:00 +0000"),
    ("From", "Boris <boris@example.org>"), ("To", ME),
    ("Subject", "Old news"),
    ("Date", "Fri, 01 Dec 2023 08:00:00 +0000")],
    b"Archived words.\n", crlf=True)

imap = letter([
    received("Wed, 13 Mar 2024 09:00:00 +0000"),
    ("From", "Server <server@example.org>"), ("To", ME),
    ("Subject", "On the server"),
    ("Date", "Wed, 13 Mar 2024 08:00:00 +0000")],
    b"Kept on the IMAP server.\n", crlf=True)


def envelope(day):
    return "Mon Mar %2d 10:00:00 2024" % day


def thunderbird(home, profile_letters, installation_default=True):
    tb = os.path.join(home, ".thunderbird")
    ini = ["[Profile1]", "Name=old", "IsRelative=1", "Path=Profiles/old.default", "Default=1", "",
           "[Profile0]", "Name=default-release", "IsRelative=1", "Path=Profiles/main.default-release", ""]
    if installation_default:
        ini = ["[Install4F96D1932A9F858E]", "Default=Profiles/main.default-release", "Locked=1", ""] + ini
    write(os.path.join(tb, "profiles.ini"), "\n".join(ini + ["[General]", "StartWithLastProfile=1", ""]).encode())
    old = os.path.join(tb, "Profiles/old.default/Mail/Local Folders")
    mbox(os.path.join(old, "Inbox"), [letter([("From", "Old <old@example.org>"), ("Subject", "Old profile")],
                                             b"From the old profile.\n")], [envelope(1)])
    local = os.path.join(tb, "Profiles/main.default-release/Mail/Local Folders")
    os.makedirs(local, exist_ok=True)
    for name in ("Inbox.msf", "popstate.dat", "msgFilterRules.dat", "filterlog.html", "Trash.msf"):
        write(os.path.join(local, name), b"# not a folder\n")
    write(os.path.join(local, "Trash"))  # an empty folder
    if not profile_letters:
        write(os.path.join(local, "Inbox"))
        return
    inbox = [koi8, cp1251_qp, utf8_qp, utf8_b64, html_only, attachments, same_name, deleted, calendar]
    mbox(os.path.join(local, "Inbox"), inbox, [envelope(4 + i) for i in range(len(inbox))], crlf=True)
    mbox(os.path.join(local, "Inbox.sbd/Projects"), [project], [envelope(12)], crlf=True)
    mbox(os.path.join(local, "Archives.sbd/2023"), [archived], ["Fri Dec  1 10:00:00 2023"], crlf=True)
    mbox(os.path.join(local, "Sent"), [sent], [envelope(5)], crlf=True)
    imap_account = os.path.join(tb, "Profiles/main.default-release/ImapMail/imap.example.org")
    mbox(os.path.join(imap_account, "INBOX"), [imap], [envelope(13)], crlf=True)
    write(os.path.join(imap_account, "INBOX.msf"), b"# index\n")


def plain(subject, body, when="Thu, 14 Mar 2024 08:00:00 +0000"):
    return letter([received(when), ("From", "Boris <boris@example.org>"), ("To", ME),
                   ("Subject", subject), ("Date", when)], body)


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)

    home = os.path.join(out, "thunderbird")
    thunderbird(home, True)
    maildir(os.path.join(home, "Maildir"), {"cur/1710403200.M1P1.host:2,S": plain("In Maildir", b"Maildir words.\n")})

    home = os.path.join(out, "evolution")
    local = os.path.join(home, ".local/share/evolution/mail/local")
    maildir(local, {
        "cur/1710403200.M1P1.host:2,S": plain("Evolution first", "Первое письмо.\n".encode("utf-8")),
        "new/1710489600.M2P1.host": plain("Evolution second", b"Second letter.\n",
                                          "Fri, 15 Mar 2024 08:00:00 +0000"),
        "cur/1710576000.M3P1.host:2,ST": plain("Thrown away", b"Trashed.\n", "Sat, 16 Mar 2024 08:00:00 +0000"),
    })
    maildir(os.path.join(local, ".Sent"), {"cur/1710662400.M4P1.host:2,S": letter(
        [("From", ME), ("To", "Boris <boris@example.org>"), ("Subject", "Sent from Evolution"),
         ("Date", "Sun, 17 Mar 2024 08:00:00 +0000")], b"Sent words.\n")})
    maildir(os.path.join(local, ".Work.Projects"), {"cur/1710748800.M5P1.host:2,S": plain(
        "Nested", b"Nested words.\n", "Mon, 18 Mar 2024 08:00:00 +0000")})
    maildir(os.path.join(home, "Maildir"), {"cur/1710403200.M1P1.host:2,S": plain("In Maildir", b"Maildir words.\n")})

    home = os.path.join(out, "fallback")
    thunderbird(home, False)
    maildir(os.path.join(home, "Maildir"), {"cur/1710403200.M1P1.host:2,S": plain("In Maildir", b"Maildir words.\n")})

    home = os.path.join(out, "kmail")
    local = os.path.join(home, ".local/share/local-mail")
    maildir(os.path.join(local, "inbox"), {"cur/1710403200.M1P1.host:2,S": plain("KMail inbox", b"Inbox words.\n")})
    maildir(os.path.join(local, ".inbox.directory/lists"),
            {"new/1710489600.M2P1.host": plain("KMail list", b"List words.\n")})
    maildir(os.path.join(local, "sent-mail"), {})

    mbox(os.path.join(out, "spool"), [plain("Spooled", b"From the spool.\n")], ["Thu Mar 14 08:00:01 2024"])


if __name__ == "__main__":
    main()
