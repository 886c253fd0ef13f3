#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the golden files and the inputs of the
unit tests, with the inputs that once found a fault. Run from anywhere: `make_seeds.py` rewrites
every seed it names (keys and archives come out new each time), `make_seeds.py TARGET...` only
those of the targets named; files the fuzzer added are left alone."""
import base64, io, os, pathlib, struct, subprocess, sys, tempfile, zipfile, zlib

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
corpus = here / "corpus"


only = set(sys.argv[1:])


def put(target, name, data):
    if only and target not in only:
        return
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    (folder / name).write_bytes(data)


def deep(open_, close, levels):
    return open_ * levels + close * levels


# Deep enough to overflow the stack of a recursive copy or dump (the fault found), small
# enough to keep the corpus light.
DEEP = 50000

# ---- base64
for name, text in {"key": "AQAB", "empty": "", "padded": "QUJDRA==", "bad-char": "not*base64",
                   "short": "QUJDQ", "padding-inside": "QQ=A", "whitespace": " QUJD\n"}.items():
    put("base64", name, text)

# ---- big integers
for name, data in {"zero": b"\0", "one": b"\1", "top-bit": b"\x80", "ff-ff": b"\xff\xff",
                   "exponent": b"\x01\x00\x01", "sign-byte": b"\0\x80\0", "empty": b""}.items():
    put("bigint", name, data)

# ---- dates
for i, text in enumerate(["2024-03-05", "20240305T101500", "2024-03-05 10:15",
                          "2024-03-05T10:15:30.123456Z", "2024-03-05 10:15:30.123+0100",
                          "2024-02-30", "2024-03-05T25:00", "+010000-01-01T00:00:00.000Z",
                          "2024-03-05T10:15:30,1234567Z"]):
    put("date", f"date-{i}", text)

# ---- phone numbers: the first byte is where the code ends
for name, (split, text) in {"germany": (3, "+4915112345678"), "usa": (2, "+1650 253 0000"),
                            "rwanda": (4, "+2500788123456"), "letters": (3, "+49abc"),
                            "empty-code": (0, "0151")}.items():
    put("phone", name, bytes([split]) + text.encode())

# ---- vCards
photo = base64.b64encode(b"\x89PNG\r\n\x1a\n" + b"\0" * 20).decode()
put("vcard", "full", "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Mervo//EN\r\nN:Doe;Eva;;;\r\n"
    "FN:Eva Doe\r\nTEL;TYPE=CELL,VOICE:+49 151\r\nEMAIL;TYPE=HOME:eva@example.org\r\n"
    "END:VCARD\r\n")
put("vcard", "folded", "BEGIN:VCARD\r\nNOTE:one\r\n  two\r\n\tthree\nFN:E\r\n va\r\n\r\nEND:VCARD")
put("vcard", "photo", "BEGIN:VCARD\r\nFN:x\r\nPHOTO;ENCODING=b;TYPE=PNG:" + photo +
    "\r\nEND:VCARD\r\n")


def huge_rle_bmp():
    """64 bytes that declare 1 x 30,000,000 pixels (the picture size fault)."""
    bmp = bytearray(64)
    bmp[0:2] = b"BM"
    struct.pack_into("<IIIIiiHHI", bmp, 2, 64, 0, 58, 40, 1, 30000000, 1, 8, 1)
    struct.pack_into("<I", bmp, 46, 1)
    bmp[58:60] = b"\0\1"
    return bytes(bmp)


put("vcard", "huge-photo", "BEGIN:VCARD\r\nFN:x\r\nPHOTO;ENCODING=b;TYPE=BMP:" +
    base64.b64encode(huge_rle_bmp()).decode() + "\r\nEND:VCARD\r\n")

# ---- pictures: the first byte picks the format ("", png, jpg, bmp, gif, webp)


def png(width, height):
    raw = b"".join(b"\0" + b"\x80" * (width * 3) for _ in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


gif = (b"GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x00\x00\x00\x00\x00"
       b",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02D\x01\x00;")
put("picture", "png", b"\x01" + png(8, 6))
put("picture", "png-by-content", b"\x00" + png(3, 9))
put("picture", "gif", b"\x04" + gif)
# 2 x 19,970 pixels: resized to a fixed 60 x 40 it took seconds.
put("picture", "gif-tall-thin", b"\x04GIF89a\x02\x00\x02N\x00(\x00,\x00\x08\x00\x00\x02\x00\x02\x00"
    b"\x00\x02\x02D\x01\x00;")
put("picture", "huge-rle-bmp", b"\x03" + huge_rle_bmp())
put("picture", "png-named-jpg", b"\x02" + png(4, 4))
put("picture", "png-huge-header", b"\x01" + png(1, 1).replace(struct.pack(">II", 1, 1),
                                                              struct.pack(">II", 40000, 40000)))

# ---- the tag-keyed JSON: the first byte picks the message (0 ChatMessage, 1 ControlMessageData,
# 2 AttachmentInfo, 6 PrivateIndexEntry, ...)
for name, (selector, text) in {
        "chat-message": (0, '{"1":"100:{44444444-4444-4444-8444-444444444444}","14":"true"}'),
        "bool-text": (0, '{"14":"yes"}'),
        "bytes": (0, '{"3":"QUJD"}'),
        "bad-base64": (0, '{"3":"QUJDQ"}'),
        "nested": (0, '{"13":{"1":"abc"}}'),
        "undeclared-tag": (0, '{"999":1}'),
        "attachment": (2, '{"1":"6:{77777777-7777-4777-8777-777777777777}","2":"QUJD"}'),
        "index-entry": (6, '{"1":"200:{x}","2":"QUJD","6":"QUJD","7":"QUJD"}'),
        "deep-array": (0, '{"1":' + deep("[", "]", DEEP) + "}"),
        "long-value": (0, '{"1":["' + "s" * 1000 + '"]}'),
}.items():
    put("tag_json", name, bytes([selector]) + text.encode())

# ---- the binary wire form, encoded by protoc from text
pb_root = root / "app" / "api" / "pb"
for name, (selector, type_, proto, text) in {
        "chat-message": (0, "ChatMessage", "chat_message.proto",
                         'guid: "100:{44444444-4444-4444-8444-444444444444}" iv: "0123456789abcdef" '
                         'chat_data: "cipher"'),
        "attachment": (2, "AttachmentInfo", "attachment_info.proto",
                       'attachment_guid: "6:{77777777-7777-4777-8777-777777777777}" '
                       'name: "run.desktop" size: 5'),
        "index-entry": (6, "PrivateIndexEntry", "private_index_service.proto",
                        'guid: "200:{x}" data: "abc" key: "k" iv: "0123456789abcdef"'),
        "key": (12, "Key", "key.proto", 'type: KEY_TYPE_RSA data: "<RSAKeyValue/>"'),
}.items():
    encoded = subprocess.run(
        ["protoc", f"--encode=net.mervo.pb.{type_}", f"-I{pb_root}", f"net/mervo/pb/{proto}"],
        input=text.encode(), capture_output=True, check=True).stdout
    put("wire_binary", name, bytes([selector]) + encoded)
put("wire_binary", "truncated", b"\x00\x0a\x10abc")
put("wire_binary", "deep-groups", b"\x00" + b"\x0b" * 2000)

# ---- model JSON: the first byte picks the class (see model_json_fuzz.cpp)
golden = root / "tests" / "data" / "model"
for name, selector in {"account_full": 37, "chat_message": 40, "contact_full": 43, "group": 50,
                       "private_chat": 54}.items():
    put("model_json", name, bytes([selector]) + (golden / f"{name}.json").read_bytes())
put("model_json", "attachment-climbing-guid", bytes([38]) +
    b'{"guid":"6:{../elsewhere/dropped}","name":"run.desktop","localPath":"/etc/passwd"}')
put("model_json", "chat-list-rep", bytes([6]) + b'{"guid":"100:{a}","unread":3}')
put("model_json", "file-data", bytes([49]) + b'{"guid":"8:{../x}","state":"idle","preview":"AQI="}')
put("model_json", "deep-object", bytes([41]) + ('{"Content":' + deep("[", "]", DEEP) + "}").encode())

# ---- legacy message documents
for i, text in enumerate([
        '{"ContentType":"text\\/x-vcard","Content":"BEGIN:VCARD","accountGuid":"TOMID"}',
        '{"Content-Type":"text/x-vcard","accountID":"TOMID","accountGuid":"0:{t}"}',
        '{"Content":"x"}',
        '{"Content-Type":"application/octet-stream","Filesize":1234,"Filename":"",'
        '"Filetype":"application/pdf","Content":"doc"}',
        '{"Filesize":77.5}',
        '{"Content-Type":"text/plain","DestructionCountDown":30}']):
    put("legacy_document", f"document-{i}", text)
put("legacy_document", "deep-content", '{"Content":' + deep("[", "]", DEEP) + "}")

# ---- RSA keys: the first byte picks the reader (0 public text, 1 public bytes, 2 private text,
# 3 private bytes)


def rsa_xml(bits):
    with tempfile.TemporaryDirectory() as folder:
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "genrsa", "-out", key, str(bits)], check=True,
                       capture_output=True)
        text = subprocess.run(["openssl", "rsa", "-in", key, "-noout", "-text"], check=True,
                              capture_output=True).stdout.decode()
    values, current = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":")[0].strip()
            values[current] = ""
            rest = line.split(":", 1)[1].strip()
            if rest and current == "publicExponent":
                values[current] = format(int(rest.split()[0]), "x")
        elif current:
            values[current] += line.strip().replace(":", "")
    def b64(hex_):
        number = int(hex_, 16)
        raw = number.to_bytes((number.bit_length() + 8) // 8, "big")
        return base64.b64encode(raw).decode()
    n, e = b64(values["modulus"]), b64(values["publicExponent"])
    public = f"<RSAKeyValue><Modulus>{n}</Modulus><Exponent>{e}</Exponent></RSAKeyValue>"
    private = (f"<RSAKeyValue><Modulus>{n}</Modulus><Exponent>{e}</Exponent>"
               f"<P>{b64(values['prime1'])}</P><Q>{b64(values['prime2'])}</Q>"
               f"<DP>{b64(values['exponent1'])}</DP><DQ>{b64(values['exponent2'])}</DQ>"
               f"<InverseQ>{b64(values['coefficient'])}</InverseQ>"
               f"<D>{b64(values['privateExponent'])}</D></RSAKeyValue>")
    return public, private


public, private = rsa_xml(2048)
put("rsa_key_xml", "public", b"\x00" + public.encode())
put("rsa_key_xml", "public-bytes", b"\x01" + public.encode())
put("rsa_key_xml", "private", b"\x02" + private.encode())
put("rsa_key_xml", "private-bytes", b"\x03" + private.encode())
put("rsa_key_xml", "other-children", b"\x00" + public.replace("<Exponent>", "<X><a/></X><Exponent>").encode())
put("rsa_key_xml", "element-in-modulus", b"\x00" + public.replace("<Modulus>", "<Modulus><b>").replace("</Modulus>", "</b></Modulus>").encode())
put("rsa_key_xml", "deep-modulus", b"\x00" + ("<RSAKeyValue><Modulus>" + deep("<a>", "</a>", 20000) +
                                               "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>").encode())
put("rsa_key_xml", "long-number", b"\x02" + private.replace("<D>", "<D>" + "A" * 4000).encode())

# ---- tables documents
put("tables_document", "account", '[["account"],[[{"guid":"0:{a}","data":[1,2,3]}]]]')
put("tables_document", "two-tables", '[["messages","chats"],[[{"guid":"m","sendDate":5,"data":null}],'
    '[{"guid":"c","data":[255]}]]]')
put("tables_document", "unknown-table", '[["sqlite_master"],[[]]]')
put("tables_document", "quote-in-name", '[["account"],[[{"guid\\"; DROP TABLE x; --":1}]]]')
put("tables_document", "deep", '[["account"],' + deep("[", "]", DEEP) + "]")

# ---- MDM legacy documents: the first byte says whether theme changes are off
put("mdm_document", "settings", b"\x00" + b'{"DisableCamera":"true","DisableBackup":"1","DisableFeeds":"false"}')
put("mdm_document", "not-text", b"\x01" + b'{"DisableCamera":true}')
put("mdm_document", "partners", b"\x00" + b'{"AllowChatRequestsFrom":"company"}')

# ---- stored preferences files
put("preferences_file", "values", '{"version":1,"values":{"a":{"type":"String","value":"x"},'
    '"b":{"type":"Int","value":12},"c":{"type":"Bool","value":true},"d":{"type":"Double","value":1.5}}}')
put("preferences_file", "damaged", '{"values": [broken')
put("preferences_file", "deep", '{"values":{"a":{"type":"String","value":' + deep("[", "]", DEEP) + "}}}")


# ---- backup archives (no password: libzip reads plain entries with a password set too)
def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


put("backup_zip", "parts", zip_bytes([("db.data", "[[],[]]"), ("acc.data", '{"A":{},"C":{}}')]))
put("backup_zip", "leaves-the-folder", zip_bytes([("../outside.bin", "x")]))
put("backup_zip", "absolute", zip_bytes([("/tmp/absolute.bin", "x")]))
put("backup_zip", "expands", zip_bytes([("db.data", b"\0" * (64 << 20))]))
put("backup_zip", "folder-entry", zip_bytes([("sub/", ""), ("sub/a.bin", "a")]))

# ---- account files of backups
account = {"guid": "0:{11111111-1111-4111-8111-111111111111}", "accountId": "MRV12345",
           "device": '{"guid":"3:{dev}"}', "profileKey": base64.b64encode(b"\5" * 32).decode(),
           "rsaPublicKeyXml": public, "eccPrivateKey": None, "eccPublicKey": None,
           "rsaPrivateKeyXml": private, "phone": None, "email": None, "nickname": "Ann",
           "tenantId": "default", "companyInfo": None, "managementStatus": None}
import json
keys = {"lcKb": base64.b64encode(b"\x09" * 32).decode(), "lcIb": base64.b64encode(b"\x07" * 16).decode()}
put("backup_account", "account", json.dumps({"A": account, "C": keys}))
put("backup_account", "without-iv", json.dumps({"A": account, "C": {"lcKb": keys["lcKb"]}}))
put("backup_account", "oversized-key", json.dumps(
    {"A": dict(account, rsaPrivateKeyXml="<RSAKeyValue><Modulus>" + "A" * 262000 +
               "</Modulus></RSAKeyValue>"), "C": keys}))
put("backup_account", "not-objects", '{"A": "private key text"}')

# ---- contact index entries: the first byte's lowest bit signs with the own account
entry = {"guid": "200:{44444444-4444-4444-8444-444444444444}", "accountGuid": "0:{33333333-3333-4333-8333-333333333333}",
         "accountID": "EVA12345", "mandant": "default", "publicKey": "<RSAKeyValue/>",
         "trustStatus": "high", "nickname": "Forged"}
put("contact_index_entry", "signed", b"\x01" + json.dumps(entry).encode())
put("contact_index_entry", "unsigned", b"\x00" + json.dumps(entry).encode())
put("contact_index_entry", "deleted", b"\x01" + json.dumps(dict(entry, dateDeleted="2024-13-01")).encode())
put("contact_index_entry", "no-key", b"\x01" + json.dumps({"guid": "200:{x}"}).encode())

# ---- coupling sync data: the first byte picks the reader (0 message record, 1 group, 2 contact)
put("coupling", "message", b"\x00" + b'{"guid":"100:{a}","sendDate":"2024-03-01T12:00:00.000Z",'
    b'"downloadDate":"2024-03-01T12:00:01.000Z","readDate":"2024-03-01T12:00:02.000Z",'
    b'"recipients":[{"guid":"0:{r}"},{"other":1}],"receiver":[{"Receiver":{"guid":"0:{legacy}"}}]}')
put("coupling", "legacy-message", b"\x00" + b'{"guid":"100:{a}","datesend":"2023-07-08T09:10:11Z",'
    b'"dateread":"not a date"}')
put("coupling", "group", b"\x01" + b'{"guid":"3:{g}","aesKey":"Z2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2dnZ2c=",'
    b'"iv":"dnZ2dnZ2dnZ2dnZ2dnZ2dg==","members":"x","admins":[1],"owner":"o","name":"N",'
    b'"confirmed":true,"writers":["w"]}')
put("coupling", "contact", b"\x02" + b'{"guid":"0:{g}","trustStatus":"unspecified","isFavorite":false}')


# ---- received wire messages through the message codec (message_decode_fuzz.cpp): group
# messages of the one group whose key the target knows, and control messages
def text_bytes(data):
    """A protobuf text-format string literal of any bytes."""
    return '"' + "".join(f"\\{b:03o}" for b in data) + '"'


def aes_cbc(key, iv, plain):
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
                          input=plain, capture_output=True, check=True).stdout


def chat_message(text):
    return subprocess.run(
        ["protoc", "--encode=net.mervo.pb.ChatMessage", f"-I{pb_root}", "net/mervo/pb/chat_message.proto"],
        input=text.encode(), capture_output=True, check=True).stdout


group_key, group_iv = b"\x42" * 32, bytes(range(16))
group_message = ('guid: "101:{55555555-5555-4555-8555-555555555555}" '
                 'sender_guid: "0:{33333333-3333-4333-8333-333333333333}" '
                 'target_guid: "3:{66666666-6666-4666-8666-666666666666}" '
                 f'chat_message_type: CHAT_MESSAGE_TYPE_REGULAR iv: {text_bytes(group_iv)} '
                 'date_sent { seconds: 1709633700 } ')
for name, (document, extra) in {
        "group-text": ('{"Content-Type":"text/plain","Content":"hello","Nickname":"Eva"}', ""),
        "group-card": ('{"Content-Type":"text/x-vcard","Content":"BEGIN:VCARD\\r\\nVERSION:3.0\\r\\n'
                       'FN:Eva\\r\\nEND:VCARD\\r\\n","accountID":"EVA12345"}', ""),
        "group-file": ('{"Content-Type":"application/octet-stream","Filename":"run.desktop",'
                       '"Filesize":5,"Filetype":"application/pdf","Content":"doc"}',
                       'attachment_infos { attachment_guid: "6:{../elsewhere/dropped}" size: 5 } '),
        "group-deep": ('{"Content":' + deep("[", "]", 2000) + "}", ""),
        "group-receivers": ('{"Content-Type":"text/plain","Content":"r"}',
                            'group_message_receivers { guid: "0:{r}" date_read { seconds: 9223372036 } } '),
}.items():
    cipher = group_iv + aes_cbc(group_key, group_iv, document.encode())
    put("message_decode", name, chat_message(group_message + extra + f"legacy_data: {text_bytes(cipher)}"))
put("message_decode", "group-bad-padding", chat_message(group_message + f"legacy_data: {text_bytes(group_iv + b'x' * 32)}"))
put("message_decode", "unknown-group", chat_message(group_message.replace("66666666-6666", "77777777-6666") + 'legacy_data: "abc"'))
put("message_decode", "private-without-key", chat_message(
    'guid: "100:{44444444-4444-4444-8444-444444444444}" sender_guid: "0:{33333333-3333-4333-8333-333333333333}" '
    'chat_message_type: CHAT_MESSAGE_TYPE_REGULAR legacy_data: "abc" legacy_recipient_key: "nope"'))
for name, control in {
        "control-read": 'type: CONTROL_MESSAGE_MESSAGE_READ message_read { message_guids: "100:{a}" }',
        "control-profile": 'type: CONTROL_MESSAGE_PROFILE_UPDATED profile_updated { account_guid: "0:{p}" }',
        "control-invited": 'type: CONTROL_MESSAGE_GROUP_INVITED group_invited { data: "QUJD" }',
}.items():
    put("message_decode", name, chat_message(
        'guid: "102:{88888888-8888-4888-8888-888888888888}" sender_guid: "0:{33333333-3333-4333-8333-333333333333}" '
        'target_guid: "0:{11111111-1111-4111-8111-111111111111}" chat_message_type: CHAT_MESSAGE_TYPE_CONTROL_MESSAGE '
        f"control_message_data {{ {control} }}"))

# ---- the partner module's server JSON (trellan_json_fuzz.cpp): the first byte picks the reader
# (0 programme, 1 idea, 2 task, 3 idea image, 4 task type, 5 user profile)
for name, (selector, text) in {
        "programme": (0, '{"id":"7","title":"Spring","company":{"id":3,"title":"ACME"},'
                         '"ideas_summary":[{"id":1,"title":"a"}],"budget":"12.5"}'),
        "idea": (1, '{"id":12,"title":"Idea","description":null,"trellan":[7],"workstep":{"id":2},'
                    '"local_photo_paths":["/etc/passwd"],"methods":[{"category":1,"url":null}],'
                    '"potential_effects":[{"effect_id":4,"title":"t"}],"created_at":"2024-03-05T10:15:30Z"}'),
        "task": (2, '{"id":"5","title":"Task","task_type":{"id":1},"assignees":[{"userprofile_id":"9"}],'
                    '"due_date":"2024-02-30","idea":12}'),
        "image": (3, '{"id":1,"image":"https://example.org/a.png","idea":12}'),
        "task-type": (4, '{"id":1,"title":"Type","color":"#ff0000"}'),
        "profile": (5, '{"userprofile_id":"x9","first_name":"Eva","last_name":"Doe","email":"e@x"}'),
        "number-forms": (1, '{"id":1e400,"budget":"1,5","workstep":"0012","trellan":[[[]]]}'),
        "deep": (1, '{"methods":' + deep("[", "]", DEEP) + "}"),
        "not-json": (0, "<html>502 Bad Gateway</html>"),
}.items():
    put("trellan_json", name, bytes([selector]) + text.encode())

# ---- model JSON readers added later: settings restored from a backup, the call-control document
put("model_json", "settings-map", bytes([56]) + b'{"kThemeMode":"dark","kHasPasscode":true,"k":null,"n":[1,{"a":2}]}')
put("model_json", "call-control", bytes([57]) + b'{"message":"avCallAccepted","orig-message-type":1}')


# ---- a binary chat message whose group of held-aside tag-keyed values holds a value nested too
# deep to write back (the fault found): field 536870911 as a group of (1 key, 2 JSON value)
def varint(n):
    out = b""
    while True:
        byte, n = n & 0x7F, n >> 7
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


def length_delimited(field, data):
    return varint(field << 3 | 2) + varint(len(data)) + data


held_group = (varint(536870911 << 3 | 3) + length_delimited(1, b"12") +
              length_delimited(2, deep("[", "]", DEEP).encode()) + varint(536870911 << 3 | 4))
put("wire_binary", "held-aside-deep", b"\x00" + length_delimited(1, b"g") + held_group)

# ---- the quick JSON parse against nlohmann's (json_parse_fuzz.cpp): a stored chat row, the
# forms it leaves to nlohmann, and every escape
for name, text in {
        "chat-row": '{"guid":"0:{be0c0000-0000-4000-8000-000000000002}","type":"private",'
                    '"lastMessageDate":1766000000000,"unread":3,"pinned":false,'
                    '"chatListRep":{"text":"Ok \\ud83d\\udc4d 4","sender":null,"score":-1.25e-3}}',
        "escapes": '["\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u20ac\\ud83d\\ude00\\u0000"]',
        "utf8": '{"t":"\u00e4\u20ac\U0001F600"}',
        "numbers": "[0,-0,-0.0,1e2,1E-2,18446744073709551615,18446744073709551616,"
                   "-9223372036854775808,-9223372036854775809,1e400,1e-400,5e-324]",
        "key-twice": '{"a":1,"b":2,"a":3}',
        "lone-surrogate": '["\\ud83d","\\ude00"]',
        "bad-utf8": b'["\xed\xa0\x80","\xc0\xaf","\xf4\x90\x80\x80"]',
        "bom": b"\xef\xbb\xbf{}",
        "deep": deep("[", "]", 64),
        "deeper": deep("[", "]", 65)}.items():
    put("json_parse", name, text)
