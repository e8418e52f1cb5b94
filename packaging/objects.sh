# shellcheck shell=bash
# What a binary's linker map names, and what packaging/members gives it:
# shared by packaging/notices.sh, which packs the notices from it, and
# tests/binary.sh members, which holds the table to the objects. Each
# sources it from where it stands.

# objects MAP: the objects MAP names, one a line: the object file's path,
# or the archive's path with the member, ARCHIVE(MEMBER), in the map's
# order, each once.
objects() {
	sed -n -E 's/^LOAD (\/[^ ]+\.o(bj)?)$/\1/p; s/^(\/[^ (]+\.a\([^)]+\)).*/\1/p' "$1" | awk '!seen[$0]++'
}

# sources_of TARGET MEMBERS: packaging/members' sources for TARGET of
# each object named on standard input (ARCHIVE(MEMBER) or OBJECT, without
# folders), as TSV lines NAME and SOURCE; NAME alone for one it has none.
# A row that names targets stands, on those, for the rows of its member
# that name none; a header's row (SOURCE ends in .h) adds to them.
sources_of() {
	awk -v target="$1" '
		# A member glob: * for any letters.
		function matches(pattern, text) {
			gsub(/[][\\.^$(){}+?|]/, "\\\\&", pattern)
			gsub(/\*/, ".*", pattern)
			return text ~ ("^" pattern "$")
		}
		NR == FNR { if (!/^#/ && NF >= 2) rows[++n] = $0; next }
		{
			name = $0
			own = every = headers = ""
			for (r = 1; r <= n; r++) {
				k = split(rows[r], row, /[ \t]+/)
				if (!matches(row[1], name)) continue
				line = name "\t" row[2] "\n"
				mine = k == 2
				for (i = 3; i <= k; i++) if (row[i] == target) mine = 1
				if (!mine) continue
				if (row[2] ~ /\.h$/) headers = headers line
				else if (k == 2) every = every line
				else own = own line
			}
			out = own != "" ? own : every
			printf "%s", out != "" ? out headers : name "\n"
		}' "$2" -
}
