#!/usr/bin/env python3
"""Writer and reader of the sampler's YSMP state blob, built from the blob's
field tables alone, so the tests can hold the plug-in's own encoder and decoder
against it.

    ysmp.py model OUT.bin [JSON]   a blob of the default model with JSON's overrides
                                   ({"GLOB": {id: value}, "CHOP": {...}, "ZONE": [{...}, ...]})
    ysmp.py cases DIR              writes DIR/<case>.in and DIR/<case>.out (the bytes a
                                   correct reader then writer gives back) or DIR/<case>.refused
    ysmp.py show IN.bin            prints the decoded model as JSON, or "refused"
"""
import copy
import json
import math
import os
import struct
import sys

# Field kinds: (id, kind, default, written-when, read-rule).
ALWAYS = lambda v: True


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


ENV_FIELDS = ['atk ', 'dec ', 'sus ', 'rel ']
AMP_DEFAULT = (2.0, 300.0, 1.0, 120.0)
PITCH_ENV_DEFAULT = (0.0, 200.0, 0.0, 100.0)


def envelope(defaults):
    return {'fields': {k: f32(v) for k, v in zip(ENV_FIELDS, defaults)}, 'extra': []}


def clamp(lo, hi):
    return lambda v: max(lo, min(hi, v))


FILTER_TABLE = [
    ('fon ', 'flag', 0, ALWAYS, None),
    ('ftyp', ('enum', 2), 0, ALWAYS, None),
    ('fslp', 'i32', 24, ALWAYS, lambda v: 12 if v == 12 else 24),
    ('fcut', 'f32', 20000.0, ALWAYS, None),
    ('fres', 'f32', 0.0, ALWAYS, None),
    ('fenv', 'f32', 0.0, ALWAYS, None),
    ('fkey', 'f32', 0.0, ALWAYS, None),
    ('fdrv', 'f32', 0.0, ALWAYS, None),
    ('fEnv', 'env', AMP_DEFAULT, ALWAYS, None),
    ('fvel', 'f32', 0.0, lambda v: v != 0, None),
]

GLOB_TABLE = [
    ('mode', ('enum', 2), 0, ALWAYS, None),
    ('vmod', ('enum', 2), 0, ALWAYS, None),
    ('vmax', 'i32', 16, ALWAYS, clamp(1, 128)),
    ('glid', 'f32', 0.0, ALWAYS, None),
    ('outp', 'f32', 0.0, ALWAYS, None),
    ('vamp', 'f32', 0.6, ALWAYS, None),
    ('vcrv', 'i32', 0, lambda v: v != 0, None),
    ('pmod', ('enum', 1), 0, ALWAYS, None),
    ('psem', 'f32', 0.0, ALWAYS, None),
    ('pcnt', 'f32', 0.0, ALWAYS, None),
    ('mtch', 'flag', 0, ALWAYS, None),
    ('amp ', 'env', AMP_DEFAULT, ALWAYS, None),
    ('filt', 'filter', None, ALWAYS, None),
    ('pesm', 'f32', 0.0, ALWAYS, None),
    ('penv', 'env', PITCH_ENV_DEFAULT, ALWAYS, None),
]

CHOP_TABLE = [
    ('by  ', ('enum', 4), 1, ALWAYS, None),
    ('bpc ', 'f64', 0.5, ALWAYS, None),
    ('bpb ', 'f64', 4.0, ALWAYS, None),
    ('eqn ', 'i32', 16, ALWAYS, None),
    ('bpm ', 'f64', 0.0, ALWAYS, None),
    ('sens', 'f64', 0.5, ALWAYS, None),
    ('snpz', 'flag', 1, ALWAYS, None),
    ('cuts', 'cuts', None, ALWAYS, None),
    ('play', ('enum', 1), 0, ALWAYS, None),
    ('edge', 'f32', 3.0, ALWAYS, None),
    ('fkey', 'i32', 36, ALWAYS, clamp(0, 127)),
]

# "rlst" carries "rlen" and "rlxf" with it: they are written only beside it.
ZONE_TABLE = [
    ('path', 'bytes', b'', ALWAYS, None),
    ('name', 'bytes', b'', lambda v: len(v) > 0, None),
    ('sfrm', 'i64', 0, ALWAYS, None),
    ('srat', 'f64', 0.0, ALWAYS, None),
    ('strt', 'i64', 0, ALWAYS, None),
    ('end ', 'i64', -1, ALWAYS, None),
    ('loop', ('enum', 2), 0, ALWAYS, None),
    ('lpst', 'i64', 0, ALWAYS, None),
    ('lpen', 'i64', -1, ALWAYS, None),
    ('xfad', 'f32', 0.0, ALWAYS, None),
    ('klo ', 'i32', 0, ALWAYS, None),
    ('khi ', 'i32', 127, ALWAYS, None),
    ('vlo ', 'i32', 1, ALWAYS, None),
    ('vhi ', 'i32', 127, ALWAYS, None),
    ('root', 'i32', 60, ALWAYS, None),
    ('tune', 'f32', 0.0, ALWAYS, None),
    ('fine', 'f32', 0.0, ALWAYS, None),
    ('gain', 'f32', 0.0, ALWAYS, None),
    ('pan ', 'f32', 0.0, ALWAYS, None),
    ('rev ', 'flag', 0, ALWAYS, None),
    ('mute', 'flag', 0, ALWAYS, None),
    ('chok', 'i32', 0, ALWAYS, None),
    ('oAmp', 'override-env', None, None, None),
    ('oFlt', 'override-filter', None, None, None),
    ('rrgp', 'i32', 0, lambda v: v != 0, clamp(0, 255)),
    ('dync', 'f32', -1.0, lambda v: v >= 0, lambda v: min(v, 1.0)),
    ('dynl', 'flag', 0, lambda v: v != 0, None),
    ('skip', 'i64', 0, lambda v: v > 0, lambda v: max(v, 0)),
    ('rlst', 'i64', -1, lambda v: v >= 0, None),
    ('rlen', 'i64', -1, 'with rlst', None),
    ('rlxf', 'f32', 60.0, 'with rlst', lambda v: max(0.0, min(2000.0, v))),
]

FIXED = {'i32': (4, '<i'), 'f32': (4, '<f'), 'i64': (8, '<q'), 'f64': (8, '<d'), 'flag': (4, '<i')}


class Refused(Exception):
    pass


def default_filter():
    rec = {'fields': {}, 'extra': []}
    for fid, kind, default, _, _ in FILTER_TABLE:
        rec['fields'][fid] = envelope(default) if kind == 'env' else (f32(default) if kind == 'f32' else default)
    return rec


def default_record(table):
    rec = {'fields': {}, 'extra': []}
    for fid, kind, default, _, _ in table:
        if kind == 'env':
            value = envelope(default)
        elif kind == 'filter':
            value = default_filter()
        elif kind == 'cuts':
            value = []
        elif kind in ('override-env', 'override-filter'):
            value = None  # override off
        elif kind == 'f32':
            value = f32(default)
        else:
            value = default
        rec['fields'][fid] = value
    return rec


def default_model():
    return {'GLOB': default_record(GLOB_TABLE), 'CHOP': default_record(CHOP_TABLE), 'ZONE': [], 'chunks': []}


# ---- writing

def field(fid, value_bytes):
    return fid.encode('ascii') + struct.pack('<I', len(value_bytes)) + value_bytes


def write_record(rec, table):
    out = b''
    fields = rec['fields']
    for fid, kind, _, when, _ in table:
        value = fields[fid]
        if when == 'with rlst':
            if fields['rlst'] >= 0:
                out += field(fid, struct.pack(FIXED[kind][1], value))
            continue
        if kind == 'env':
            out += field(fid, write_record(value, [(k, 'f32', 0, ALWAYS, None) for k in ENV_FIELDS]))
        elif kind == 'filter':
            out += field(fid, write_record(value, FILTER_TABLE))
        elif kind == 'override-env':
            if value is not None:
                out += field(fid, write_record(value, [(k, 'f32', 0, ALWAYS, None) for k in ENV_FIELDS]))
        elif kind == 'override-filter':
            if value is not None:
                out += field(fid, write_record(value, FILTER_TABLE))
        elif kind == 'cuts':
            out += field(fid, b''.join(struct.pack('<q', c) for c in value))
        elif kind == 'bytes':
            if when(value):
                out += field(fid, value)
        elif isinstance(kind, tuple):
            out += field(fid, struct.pack('<i', value))
        elif when(value):
            out += field(fid, struct.pack(FIXED[kind][1], value))
    for fid, raw in rec['extra']:
        out += field(fid, raw)
    return out


def chunk(tag, payload):
    return tag.encode('ascii') + struct.pack('<I', len(payload)) + payload


def encode(model):
    out = [b'YSMP' + struct.pack('<I', 1), chunk('GLOB', write_record(model['GLOB'], GLOB_TABLE)),
           chunk('CHOP', write_record(model['CHOP'], CHOP_TABLE))]
    out += [chunk('ZONE', write_record(zone, ZONE_TABLE)) for zone in model['ZONE']]
    out += [chunk(tag, payload) for tag, payload in model['chunks']]
    return b''.join(out) + chunk('END!', b'')


# ---- reading

ENV_TABLE = [(k, 'f32', 0, ALWAYS, None) for k in ENV_FIELDS]


def read_record(data, rec, table):
    kinds = {t[0]: t for t in table}
    if 0 < len(data) < 8:
        raise Refused('list of 1 to 7 bytes')
    pos = 0
    while len(data) - pos >= 8:
        fid = data[pos:pos + 4].decode('latin-1')
        (n,) = struct.unpack_from('<I', data, pos + 4)
        pos += 8
        if n > len(data) - pos:
            raise Refused('field runs past its list')
        value = data[pos:pos + n]
        pos += n
        if fid not in kinds:
            rec['extra'].append((fid, value))
            continue
        _, kind, _, _, rule = kinds[fid]
        fields = rec['fields']
        if kind in FIXED:
            size, fmt = FIXED[kind]
            if n != size:
                raise Refused('wrong length for ' + fid)
            (v,) = struct.unpack(fmt, value)
            if kind in ('f32', 'f64') and not math.isfinite(v):
                raise Refused('non-finite ' + fid)
            if kind == 'flag':
                v = 1 if v != 0 else 0
            fields[fid] = rule(v) if rule else v
        elif isinstance(kind, tuple):
            if n != 4:
                raise Refused('wrong length for enum ' + fid)
            (v,) = struct.unpack('<i', value)
            if 0 <= v <= kind[1]:
                fields[fid] = v
            else:
                rec['extra'].append((fid, value))
        elif kind == 'bytes':
            fields[fid] = value
        elif kind == 'cuts':
            if n % 8:
                raise Refused('cuts not a multiple of 8')
            fields[fid] += [struct.unpack_from('<q', value, i)[0] for i in range(0, n, 8)]
        elif kind == 'env':
            read_record(value, fields[fid], ENV_TABLE)
        elif kind == 'filter':
            read_record(value, fields[fid], FILTER_TABLE)
        elif kind == 'override-env':
            if fields[fid] is None:
                fields[fid] = envelope(AMP_DEFAULT)
            read_record(value, fields[fid], ENV_TABLE)
        elif kind == 'override-filter':
            if fields[fid] is None:
                fields[fid] = default_filter()
            read_record(value, fields[fid], FILTER_TABLE)
    if pos != len(data):
        raise Refused('bytes left over after the last field')


def decode(blob):
    if len(blob) < 8 or blob[:4] != b'YSMP' or struct.unpack_from('<I', blob, 4)[0] != 1:
        raise Refused('header')
    model = default_model()
    pos = 8
    ended = False
    while pos < len(blob):
        if ended:
            raise Refused('chunk after END!')
        if len(blob) - pos < 8:
            raise Refused('chunk header cut short')
        tag = blob[pos:pos + 4].decode('latin-1')
        (n,) = struct.unpack_from('<I', blob, pos + 4)
        pos += 8
        if n > len(blob) - pos:
            raise Refused('chunk runs past the end')
        payload = blob[pos:pos + n]
        pos += n
        if tag == 'GLOB':
            read_record(payload, model['GLOB'], GLOB_TABLE)
        elif tag == 'CHOP':
            read_record(payload, model['CHOP'], CHOP_TABLE)
        elif tag == 'ZONE':
            if len(model['ZONE']) >= 16384:
                raise Refused('16385th zone')
            zone = default_record(ZONE_TABLE)
            read_record(payload, zone, ZONE_TABLE)
            model['ZONE'].append(zone)
        elif tag == 'END!':
            ended = True
        else:
            model['chunks'].append((tag, payload))
    if not ended:
        raise Refused('no END!')
    return model


# ---- models from JSON overrides

def apply_overrides(rec, table, overrides):
    kinds = {t[0]: t[1] for t in table}
    for fid, value in overrides.items():
        kind = kinds[fid]
        if kind == 'bytes':
            rec['fields'][fid] = value.encode('utf-8')
        elif kind == 'f32':
            rec['fields'][fid] = f32(value)
        elif kind in ('env', 'override-env'):
            rec['fields'][fid] = envelope(value)
        elif kind == 'override-filter':
            rec['fields'][fid] = default_filter()
            apply_overrides(rec['fields'][fid], FILTER_TABLE, value)
        elif kind == 'filter':
            apply_overrides(rec['fields'][fid], FILTER_TABLE, value)
        else:
            rec['fields'][fid] = value


def model_from(spec):
    model = default_model()
    apply_overrides(model['GLOB'], GLOB_TABLE, spec.get('GLOB', {}))
    apply_overrides(model['CHOP'], CHOP_TABLE, spec.get('CHOP', {}))
    for zspec in spec.get('ZONE', []):
        zone = default_record(ZONE_TABLE)
        apply_overrides(zone, ZONE_TABLE, zspec)
        model['ZONE'].append(zone)
    return model


# ---- the cases the plug-in's decoder and encoder are held to

def raw_field(fid, fmt, value):
    return field(fid, struct.pack(fmt, value))


def with_glob_fields(extra_fields, zones=b''):
    """A default blob whose GLOB chunk carries extra_fields after its own."""
    base = write_record(default_record(GLOB_TABLE), GLOB_TABLE)
    return (b'YSMP' + struct.pack('<I', 1) + chunk('GLOB', base + extra_fields) +
            chunk('CHOP', write_record(default_record(CHOP_TABLE), CHOP_TABLE)) + zones + chunk('END!', b''))


def zone_blob(zone_payload):
    return with_glob_fields(b'', chunk('ZONE', zone_payload))


def cases():
    default = encode(default_model())
    nan = float('nan')
    z = write_record(model_from({'ZONE': [{'path': '/tmp/a.wav'}]})['ZONE'][0], ZONE_TABLE)
    yield 'default', default
    yield 'header_only', default[:8]
    yield 'short', default[:7]
    yield 'bad_magic', b'YSMQ' + default[4:]
    yield 'version_2', default[:4] + struct.pack('<I', 2) + default[8:]
    yield 'no_end', default[:-8]
    yield 'byte_after_end', default + b'\0'
    yield 'chunk_after_end', default + chunk('XTRA', b'')
    yield 'chunk_header_cut', default[:-8] + b'END!'
    yield 'chunk_past_end', default[:-8] + b'END!' + struct.pack('<I', 1)
    yield 'end_with_payload', default[:-8] + chunk('END!', b'abc')
    yield 'glid_nan', with_glob_fields(raw_field('glid', '<f', nan))
    yield 'outp_inf', with_glob_fields(raw_field('outp', '<f', float('inf')))
    yield 'bpm_nan', default[:-8] + chunk('CHOP', raw_field('bpm ', '<d', nan)) + chunk('END!', b'')
    yield 'vmax_len8', with_glob_fields(raw_field('vmax', '<q', 8))
    yield 'vmax_0', with_glob_fields(raw_field('vmax', '<i', 0))
    yield 'vmax_500', with_glob_fields(raw_field('vmax', '<i', 500))
    yield 'mode_7', with_glob_fields(raw_field('mode', '<i', 7))
    yield 'mode_minus1', with_glob_fields(raw_field('mode', '<i', -1))
    yield 'mode_2', with_glob_fields(raw_field('mode', '<i', 2))
    yield 'enum_len8', with_glob_fields(raw_field('vmod', '<q', 1))
    yield 'glob_unknown_field', with_glob_fields(field('zzzz', b'\x01\x02\x03'))
    yield 'glob_1_byte_left', with_glob_fields(b'\x00')
    yield 'glob_7_bytes_left', with_glob_fields(b'\x00' * 7)
    yield 'glob_field_past_list', with_glob_fields(b'glid' + struct.pack('<I', 9) + b'\0' * 4)
    yield 'glob_twice', default[:-8] + chunk('GLOB', raw_field('glid', '<f', 12.5)) + chunk('END!', b'')
    yield 'vcrv_1', with_glob_fields(raw_field('vcrv', '<i', 1))
    yield 'amp_partial', with_glob_fields(field('amp ', raw_field('rel ', '<f', 450.0)))
    yield 'amp_nested_unknown', with_glob_fields(field('amp ', field('curv', b'xyz')))
    yield 'amp_nested_invalid', with_glob_fields(field('amp ', b'\0\0\0'))
    yield 'filt_fslp_18', with_glob_fields(field('filt', raw_field('fslp', '<i', 18)))
    yield 'filt_fslp_12', with_glob_fields(field('filt', raw_field('fslp', '<i', 12)))
    yield 'filt_fvel', with_glob_fields(field('filt', raw_field('fvel', '<f', 1.5)))
    yield 'filt_nested_unknown', with_glob_fields(field('filt', field('fxyz', b'\x09')))
    yield 'chop_fkey_200', default[:-8] + chunk('CHOP', raw_field('fkey', '<i', 200)) + chunk('END!', b'')
    yield 'chop_fkey_minus5', default[:-8] + chunk('CHOP', raw_field('fkey', '<i', -5)) + chunk('END!', b'')
    yield 'cuts_12', default[:-8] + chunk('CHOP', field('cuts', b'\0' * 12)) + chunk('END!', b'')
    yield 'cuts_0', default[:-8] + chunk('CHOP', field('cuts', b'')) + chunk('END!', b'')
    yield 'cuts_three', default[:-8] + chunk('CHOP', field('cuts', struct.pack('<3q', 100, -7, 1 << 40))) + chunk(
        'END!', b'')
    yield 'cuts_twice', default[:-8] + chunk('CHOP', field('cuts', struct.pack('<q', 5)) + field(
        'cuts', struct.pack('<q', 9))) + chunk('END!', b'')
    yield 'chop_by_9', default[:-8] + chunk('CHOP', raw_field('by  ', '<i', 9)) + chunk('END!', b'')
    yield 'zone_empty', zone_blob(b'')
    yield 'zone_default', zone_blob(z)
    yield 'zone_named', zone_blob(z + field('name', 'Kick ü'.encode('utf-8')))
    yield 'zone_oamp_empty', zone_blob(z + field('oAmp', b''))
    yield 'zone_oflt', zone_blob(z + field('oFlt', raw_field('fcut', '<f', 800.0)))
    yield 'zone_dync_3_5', zone_blob(z + raw_field('dync', '<f', 3.5))
    yield 'zone_dync_neg', zone_blob(z + raw_field('dync', '<f', -0.25))
    yield 'zone_rlxf_5000', zone_blob(z + raw_field('rlst', '<q', 1000) + raw_field('rlxf', '<f', 5000.0))
    yield 'zone_rlxf_alone', zone_blob(z + raw_field('rlxf', '<f', 80.0))
    yield 'zone_release', zone_blob(z + raw_field('rlst', '<q', 0) + raw_field('rlen', '<q', 9000))
    yield 'zone_skip_minus4', zone_blob(z + raw_field('skip', '<q', -4))
    yield 'zone_skip_10', zone_blob(z + raw_field('skip', '<q', 10))
    yield 'zone_rrgp_300', zone_blob(z + raw_field('rrgp', '<i', 300))
    yield 'zone_rrgp_minus2', zone_blob(z + raw_field('rrgp', '<i', -2))
    yield 'zone_dynl', zone_blob(z + raw_field('dynl', '<i', 5))
    yield 'zone_loop_3', zone_blob(z + raw_field('loop', '<i', 3))
    yield 'zone_bad_keys', zone_blob(z + raw_field('klo ', '<i', 300) + raw_field('strt', '<q', -50))
    yield 'zone_unknown', zone_blob(z + field('qqqq', b'\xff' * 5))
    yield 'zone_srat_nan', zone_blob(z + raw_field('srat', '<d', nan))
    yield 'zone_path_len_odd', zone_blob(field('path', b'/x/\x00y.wav'))
    yield 'zone_rev_len2', zone_blob(z + field('rev ', b'\x01\x00'))
    yield 'unknown_chunk_between_zones', with_glob_fields(
        b'', chunk('ZONE', z) + chunk('MIDI', b'\x90\x3c\x7f') + chunk('ZONE', z + raw_field('root', '<i', 48)))
    yield 'two_unknown_chunks', with_glob_fields(b'', chunk('AAAA', b'') + chunk('BBBB', b'\x01' * 9))
    many = b''.join(chunk('ZONE', b'') for _ in range(16384))
    yield 'zones_16384', with_glob_fields(b'', many)
    yield 'zones_16385', with_glob_fields(b'', many + chunk('ZONE', b''))


def write_cases(directory):
    os.makedirs(directory, exist_ok=True)
    names = []
    for name, blob in cases():
        names.append(name)
        with open(os.path.join(directory, name + '.in'), 'wb') as f:
            f.write(blob)
        for suffix in ('.out', '.refused'):
            try:
                os.remove(os.path.join(directory, name + suffix))
            except FileNotFoundError:
                pass
        try:
            again = encode(decode(blob))
            with open(os.path.join(directory, name + '.out'), 'wb') as f:
                f.write(again)
        except Refused:
            open(os.path.join(directory, name + '.refused'), 'wb').close()
    with open(os.path.join(directory, 'cases.txt'), 'w') as f:
        f.write('\n'.join(names) + '\n')


def printable(model):
    def rec(r):
        out = {}
        for k, v in r['fields'].items():
            if isinstance(v, dict):
                out[k] = rec(v)
            elif isinstance(v, bytes):
                out[k] = v.decode('utf-8', 'replace')
            else:
                out[k] = v
        out['extra'] = [[fid, raw.hex()] for fid, raw in r['extra']]
        return out
    return {'GLOB': rec(model['GLOB']), 'CHOP': rec(model['CHOP']), 'ZONE': [rec(z) for z in model['ZONE']],
            'chunks': [[t, p.hex()] for t, p in model['chunks']]}


def main(argv):
    if len(argv) >= 3 and argv[1] == 'model':
        spec = json.loads(argv[3]) if len(argv) > 3 else {}
        with open(argv[2], 'wb') as f:
            f.write(encode(model_from(spec)))
        return 0
    if len(argv) == 3 and argv[1] == 'cases':
        write_cases(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == 'show':
        with open(argv[2], 'rb') as f:
            blob = f.read()
        try:
            print(json.dumps(printable(decode(blob)), indent=1))
        except Refused as e:
            print('refused:', e)
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
