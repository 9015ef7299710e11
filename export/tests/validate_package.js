// Validates a data package with the Frictionless datapackage library: the descriptor against
// its profile, and every row of each tabular resource cast to the types of its Table Schema.
//
//     node validate_package.js NODE_MODULES PACKAGE_DIR
//
// Prints one JSON object ({valid, errors, rows: {resource: count}}); exits 0 when valid, 1 when
// not, and 3 when the library is not installed.
'use strict';
const path = require('path');

const [modules, dir] = process.argv.slice(2);
let Package;
try {
    ({Package} = require(path.join(modules, 'datapackage')));
} catch (e) {
    console.log(JSON.stringify({valid: false, errors: ['no datapackage library: ' + e.message]}));
    process.exit(3);
}

(async () => {
    const pkg = await Package.load(path.join(dir, 'datapackage.json'), {basePath: dir});
    const out = {valid: pkg.valid, errors: pkg.errors.map(String), rows: {}};
    for (const resource of pkg.resources) {
        if (!resource.tabular) {
            continue;
        }
        try {
            const rows = await resource.read({cast: true});
            out.rows[resource.name] = rows.length;
        } catch (e) {
            out.valid = false;
            const details = (e.errors || []).map(String).join('; ');
            out.errors.push(`${resource.name}: ${e} ${details}`);
        }
    }
    console.log(JSON.stringify(out));
    process.exit(out.valid ? 0 : 1);
})().catch((e) => {
    console.log(JSON.stringify({valid: false, errors: [String(e)]}));
    process.exit(1);
});
