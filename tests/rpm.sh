# shellcheck shell=bash
# The checker of an RPM package, primes-VERSION-RELEASE.ARCH.rpm
# (packaging/rpm.cmake). tests/package.sh sources it, and says what each
# function is for. rpm reads its arguments as patterns: it reads a
# package from standard input, or installs a copy in a folder of its own.

rpm_unpack() { rpm2archive - <"$1" | tar -xzf - -C "$2"; }

rpm_holds() {
	printf '%s\n' usr/bin/primes usr/share/licenses/primes/LICENSE \
		usr/share/licenses/primes/THIRD-PARTY-NOTICES usr/share/man/man1/primes.1.gz
}

rpm_binary() { echo usr/bin/primes; }

rpm_notices() { cat "$2/usr/share/licenses/primes/THIRD-PARTY-NOTICES"; }

# rpm -qp's tags, as FORMAT (--queryformat) shows them.
rpm_query() { rpm -qp --qf "$2" - <"$1" 2>/dev/null; }

# rpm -qp: its tags, its licences and its changelog's newest entry.
rpm_fields() {
	local package=$1 dir=$2 sources=$3 arch=$5 release=$6 name=$7 want got entry date
	same Name "$(rpm_query "$package" '%{NAME}')" primes
	same Version "$(rpm_query "$package" '%{VERSION}')" "$(changelog "$sources" Version)"
	same Release "$(rpm_query "$package" '%{RELEASE}')" "$release"
	same Architecture "$(rpm_query "$package" '%{ARCH}')" "$arch"
	# RPM's summaries start with a capital: the summary's own words, but
	# for the case of the first letter, which is a capital. The capital
	# is tested by its own rule, on purpose not by rpm.cmake's.
	want=$(summary "$sources")
	got=$(rpm_query "$package" '%{SUMMARY}')
	[[ ${got:0:1} == [[:upper:]] ]] || fail "its Summary, $got, does not start with a capital"
	same Summary "${got,}" "${want,}"
	same Description "$(rpm_query "$package" '%{DESCRIPTION}')" "$(description_text "$sources")"
	# Neither a group, which Fedora dropped, nor a packager, which it asks
	# upstreams not to set.
	same Group "$(rpm_query "$package" '%{GROUP}')" Unspecified
	same Packager "$(rpm_query "$package" '%{PACKAGER}')" "(none)"
	# Its licences, as tests/licences gives them.
	same License "$(rpm_query "$package" '%{LICENSE}' | sed 's/ AND /\n/g' | LC_ALL=C sort)" \
		"$(rpm_licenses "$name" | sed 's/ AND /\n/g' | LC_ALL=C sort)"
	# The newest entry: the day of the changelog's, the maintainer and the
	# version, and the same changes, as dpkg-parsechangelog and date give
	# them: on purpose not by rpm.cmake's reading of the changelog.
	entry=$(TZ=UTC rpm -qp --changelog - <"$package" 2>/dev/null | sed '/^$/q')
	date=$(changelog "$sources" Date | cut -d ' ' -f 1-4)
	same "changelog's first line" "$(head -n 1 <<<"$entry")" \
		"* $(date -u -d "$date" '+%a %b %d %Y') $(changelog "$sources" Maintainer) - $(changelog "$sources" Version)-$release"
	same "changelog's changes" "$(sed 1d <<<"$entry" | words)" "$(changelog "$sources" Changes |
		sed '1,/^\.$/d' | words)"
	cmp "$dir/usr/share/licenses/primes/LICENSE" "$sources/LICENSE" ||
		fail "its LICENSE is not primes' licence"
}

# rpmlint, with packaging/rpmlint.toml alone (none under HOME), finds no
# error.
rpm_rpmlint() {
	local home
	home=$(mktemp -d)
	HOME=$home XDG_CONFIG_HOME=$home rpmlint -c "$6/packaging/rpmlint.toml" "$1" ||
		fail "rpmlint finds an error"
}

# rpm --root DIR/root, in DIR as a private /tmp.
rpm_rooted() {
	local dir=$1
	shift
	private "$dir" rpm --root /tmp/root --dbpath /var/lib/rpm "$@" 2>&1 |
		# Debian's rpm warns that Debian packages are installed otherwise.
		sed '/^rpm: /d'
}

# Everything in a root but what the RPM database holds.
rpm_listing() { listing "$1" | grep -v ' \./var/lib/rpm/'; }

# The package installs into a root that holds the folders a system's
# filesystem package owns and an empty database, rpm -V finds nothing
# changed, the installed primes writes EXPECTED, and rpm -e leaves the
# root as it was.
rpm_install() {
	local package=$1 expected=$8 dir root before
	shift 8
	dir=$(mktemp -d)
	root=$dir/root
	mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/licenses" "$root/var/lib/rpm"
	rpm_rooted "$dir" --initdb
	before=$(rpm_listing "$root")
	cp "$package" "$dir/primes.rpm"
	rpm_rooted "$dir" --install --ignorearch /tmp/primes.rpm
	rpm_rooted "$dir" --verify primes || fail "rpm -V finds the installed files changed"
	"$@" "$root/usr/bin/primes" | cmp - "$expected" || fail "the installed primes is wrong"
	[ -f "$root/usr/share/man/man1/primes.1.gz" ] || fail "no man page installed"
	rpm_rooted "$dir" --erase primes
	[ -z "$(rpm_rooted "$dir" --query --all)" ] || fail "rpm -e left a package"
	diff <(echo "$before") <(rpm_listing "$root") || fail "erasing the package left a change"
	echo "ok: ${package##*/} installs, verifies, runs and erases cleanly"
}

# A root, DIR/root, that holds the folders a fresh system's filesystem
# package owns, and that package, in an RPM database, as zypper needs.
rpm_filesystem() {
	local dir=$1
	mkdir -p "$dir/root/usr/bin" "$dir/root/usr/share/man/man1" "$dir/root/usr/share/licenses" \
		"$dir/filesystem"
	cat >"$dir/filesystem/filesystem.spec" <<-'END'
		Name: filesystem
		Version: 1
		Release: 1
		Summary: The folders of a system
		License: MIT
		BuildArch: noarch
		%description
		The folders of a system.
		%install
		mkdir -p %{buildroot}%{_bindir} %{buildroot}%{_mandir}/man1 %{buildroot}%{_datadir}/licenses
		%files
		%dir %{_prefix}
		%dir %{_bindir}
		%dir %{_datadir}
		%dir %{_mandir}
		%dir %{_mandir}/man1
		%dir %{_datadir}/licenses
	END
	private "$dir" env HOME=/tmp rpmbuild -bb --quiet --define "_topdir /tmp/filesystem" \
		--define "__spec_install_post %{nil}" /tmp/filesystem/filesystem.spec >/dev/null
	private "$dir" rpm --root /tmp/root --install --nodeps \
		/tmp/filesystem/RPMS/noarch/filesystem-1-1.noarch.rpm 2>&1 | sed '/^rpm: /d'
}

rpm_readme_dnf() {
	local dir
	dir=$(mktemp -d)
	rpm_filesystem "$dir"
	readme_client rpm dnf "rpm -q primes" "dnf remove primes" "$dir" "$1" "$8" "$6"
}

rpm_readme_zypper() {
	local dir
	dir=$(mktemp -d)
	rpm_filesystem "$dir"
	readme_client rpm zypper "rpm -q primes" "zypper remove primes" "$dir" "$1" "$8" "$6"
}

rpm_root() {
	case $1 in
	dnf) echo "--installroot=/tmp/root -y" ;;
	rpm) echo "--root /tmp/root" ;;
	zypper) echo "--non-interactive --root /tmp/root" ;;
	*) return 1 ;;
	esac
}
