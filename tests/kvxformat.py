"""The container format, written and read here a second time, apart from the program's code, so
that the tests notice when the program's files change: a change of the header, the end marker,
the cipher or the payload layout makes every file written before it unreadable.

A container is the bytes C, D, R and the version ('1', or '0' in old files), then one zlib
stream. The stream holds UTF-16LE code units: the length H of the hint, the H units of the hint
in the clear, then the text's units in reverse order followed by the end marker, that whole
string ciphered under the password. Texts here are Python strings; any code unit passes,
lone surrogate halves included.

The old byte cipher of the files the program converts is here too (legacy_encode)."""
import struct
import zlib

MAGIC = b"CDR"
END_MARKER = "\u27e6Textende\u00b7Pr\u00fcfmarke\u00b7042\u27e7"
MIN_SIZE = 29


class FormatError(Exception):
    pass


def units_of(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def text_of(units):
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def walk(length):
    """The password positions (1-based) the cipher uses, forever: back and forth over the
    password, turning at each end without visiting an end twice."""
    k, step = 1, 1
    while True:
        yield k
        if length > 1:
            if k == 1:
                step = 1
            elif k == length:
                step = -1
            k += step


def crypt(units, password, encrypt):
    """Adds (or takes away) password unit + its position + password length + 1 on odd places."""
    key = units_of(password)
    if not key:
        return list(units)
    sign = 1 if encrypt else -1
    out = []
    for i, (unit, k) in enumerate(zip(units, walk(len(key)))):
        amount = key[k - 1] + k + len(key) + (1 if i % 2 == 0 else 0)
        out.append((unit + sign * amount) % 65536)
    return out


def write(text, password, hint="", version="1"):
    hint_units = units_of(hint)
    body = list(reversed(units_of(text))) + units_of(END_MARKER)
    payload = [len(hint_units)] + hint_units + crypt(body, password, True)
    return MAGIC + version.encode("ascii") + zlib.compress(struct.pack("<%dH" % len(payload), *payload), 6)


def legacy_encode(plain, key):
    """The old byte cipher of the files the program converts: each byte plus key plus 128."""
    return bytes((b + key + 128) % 256 for b in plain)


def payload_of(data):
    """The version and the UTF-16LE code units after the header, as one zlib stream. Raises FormatError."""
    if len(data) < MIN_SIZE or data[:3] != MAGIC:
        raise FormatError("no container header")
    version = chr(data[3])
    if version not in "01":
        raise FormatError("version %r" % version)
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(data[4:])
    except zlib.error as error:
        raise FormatError("zlib stream: %s" % error)
    if not inflater.eof:
        raise FormatError("zlib stream cut short")
    if len(raw) == 1:
        raise FormatError("payload of one byte")
    units = list(struct.unpack("<%dH" % (len(raw) // 2), raw[:len(raw) // 2 * 2]))
    if not units:
        raise FormatError("empty payload")
    return version, units


def read(data, password=None):
    """Returns (version, hint, text); text is None without a password. Raises FormatError."""
    version, payload = payload_of(data)
    hint_end = 1 + min(payload[0], len(payload) - 1)
    hint = text_of(payload[1:hint_end])
    if password is None:
        return version, hint, None
    body = crypt(payload[hint_end:], password, False)
    marker = units_of(END_MARKER)
    if len(body) < len(marker) or body[-len(marker):] != marker:
        raise FormatError("no end marker: wrong password or damaged file")
    return version, hint, text_of(list(reversed(body[:-len(marker)])))
