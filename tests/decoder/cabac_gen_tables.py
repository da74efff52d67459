#!/usr/bin/env python3
# Zorvan. Licensed under the BSD 2-Clause licence.
# cabac_gen_tables.py: writes common/cabac_tables.cpp (the tables both codecs use) and decoder/dec_cabac_tables.cpp
# (the decoder's 8x8 tables) from the H.264 table files
# usage: cabac_gen_tables.py <h264-tables folder> <repository root>
import sys, os


def rows(path):
    out = []
    for line in open(path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        out.append(line.split())
    return out


def main():
    d = sys.argv[1]
    mn = rows(os.path.join(d, 'table-9-12-to-9-24-cabac-init-mn.txt'))
    lps = rows(os.path.join(d, 'table-9-44-cabac-rangetablps.txt'))
    trans = rows(os.path.join(d, 'table-9-45-cabac-state-transition.txt'))
    m8 = rows(os.path.join(d, 'table-9-43-cabac-ctxidxinc-8x8.txt'))
    assert len(mn) == 460 and len(lps) == 64 and len(trans) == 64 and len(m8) == 63
    o = []
    o.append('// Zorvan. Licensed under the BSD 2-Clause licence.')
    o.append('// cabac_tables.cpp: CABAC tables of the H.264 standard shared by both codecs (Tables 9-12 to 9-24, 9-44,')
    o.append('// 9-45), written by tests/decoder/cabac_gen_tables.py from the standard\'s table files')
    o.append('#include "common/cabac_tables.h"')
    o.append('')
    o.append('namespace QuelCommon {')
    o.append('')
    o.append('const int8_t g_kiCabacInitMN[kiCabacCtxCount][kiCabacModelCount][2] = {')
    for i, r in enumerate(mn):
        assert int(r[0]) == i
        vals = []
        for k in range(4):
            m, n = r[1 + 2 * k], r[2 + 2 * k]
            if m == 'na':
                m, n = '0', '0'
            vals.append('{%s, %s}' % (m, n))
        o.append('    {%s},  // %d' % (', '.join(vals), i))
    o.append('};')
    o.append('')
    o.append('const uint8_t g_kuiCabacRangeLps[64][4] = {')
    for i, r in enumerate(lps):
        assert int(r[0]) == i
        o.append('    {%s},' % ', '.join(r[1:5]))
    o.append('};')
    o.append('')
    o.append('const uint8_t g_kuiStateTransTable[64][2] = {')
    for i, r in enumerate(trans):
        assert int(r[0]) == i
        o.append('    {%s, %s},' % (r[1], r[2]))
    o.append('};')
    o.append('}  // namespace QuelCommon')
    open(os.path.join(sys.argv[2], 'common', 'cabac_tables.cpp'), 'w').write('\n'.join(o) + '\n')
    o = []
    o.append('// Zorvan. Licensed under the BSD 2-Clause licence.')
    o.append('// dec_cabac_tables.cpp: the decoder\'s CABAC tables of the H.264 standard (Table 9-43),')
    o.append('// written by tests/decoder/cabac_gen_tables.py from the standard\'s table files')
    o.append('#include "decoder/dec_cabac.h"')
    o.append('')
    o.append('namespace QuelDec {')
    o.append('')
    sig = [r[1] for r in m8] + [m8[62][1]]
    last = [r[3] for r in m8] + [m8[62][3]]
    for name, v in (('g_kuiSignificantCoeffFlagOffset8x8', sig), ('g_kuiLastCoeffFlagOffset8x8', last)):
        o.append('const uint8_t %s[64] = {' % name)
        for j in range(0, 64, 16):
            o.append('    ' + ', '.join(v[j:j + 16]) + ',')
        o.append('};')
        o.append('')
    o.append('}  // namespace QuelDec')
    open(os.path.join(sys.argv[2], 'decoder', 'dec_cabac_tables.cpp'), 'w').write('\n'.join(o) + '\n')


main()
