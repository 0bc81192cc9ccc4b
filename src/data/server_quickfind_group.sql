-- A server made before quick find already has its team's group (docs/team-roles.sql): that
-- group takes notes in and reads the index. A new server's group is made after init, by that file.
DO $$
BEGIN
    IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'orvane_users') THEN
        GRANT SELECT, INSERT, UPDATE, DELETE ON 单位查找, 单位查找待办 TO orvane_users;
    END IF;
END
$$;

